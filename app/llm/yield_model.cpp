/*
 * Decides whether the built-in model server gives way to a live recording, and stops it if so. The
 * reasons to keep it come first, a run the user asked for and then the idle manager's answers, and
 * the first that applies ends the call, even under force. After that a running server is logged,
 * recorded as an activity and stopped, while one that is not running is stopped only when forced.
 */
#include "app/llm/yield_model.h"

#include <algorithm>

#include "app/activity/activity_entry.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/llm/llm_server.h"
#include "app/llm/llm_server_kick.h"
#include "app/llm/summarization_queue.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::llm {
namespace {

constexpr std::string_view kTarget = "vorma_app::llm::yield_model";
constexpr std::chrono::seconds kRecentStop{10};

// A manual run, a queued manual run, a retry and a chapter regeneration keep
// the model: the user asked for them.
bool running_run_keeps_model(SummarizationState& state) {
  auto slot = state.lock_slot();
  if (!slot->running) return false;
  // Refers into the slot, so the guard above must live until the return.
  const SummaryRunRecord& running = *slot->running;
  const bool automatic =
      running.trigger == SummaryTrigger::Automatic || running.trigger == SummaryTrigger::Queued;
  // The chapter flag decides on its own: a chapter run keeps the model even with the Automatic
  // trigger.
  return running.chapter_run || !automatic;
}

bool idle_manager_keeps_model(const AppHandle& app) {
  const auto idle = app.managed<IdleManagerView>();
  if (!idle) return false;
  return model_stopped_recently(*idle, std::chrono::steady_clock::now()) ||
         idle->uses_in_progress() != 0;
}

} // namespace

bool model_stopped_recently(const IdleManagerView& idle,
                            std::chrono::steady_clock::time_point now) {
  const auto stopped = idle.stopped_at();
  if (!stopped) return false;
  // The cast drops fractions, so 9.9 s counts as 9 and is recent; a stop 5 s in the future gives
  // -5, raised to 0 below.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *stopped);
  return std::max(elapsed, std::chrono::seconds(0)) < kRecentStop;
}

void yield_model(AppHandle& app, bool force) {
  const auto app_state = app.state();
  if (!app_state) return;
  if (app_state->summary_queue && running_run_keeps_model(*app_state->summary_queue)) return;
  if (idle_manager_keeps_model(app)) return;
  if (!app_state->local_model) return;
  LlamaServer& server = *app_state->local_model;

  if (llama_server_is_running(server)) {
    log::info(kTarget, "Recording live: stopping the built-in model");
    record_builtin_activity(app, activity::local_server_entry(
                                     activity::ActivityReason::ServerStopRecording, now_seconds()));
    stop_llama_server(server);
  } else if (force) {
    // Abandons a start in flight and clears the ready flag.
    stop_llama_server(server);
  }
}

} // namespace vorma::app::llm
