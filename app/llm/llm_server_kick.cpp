/*
 * Turns a request for the local model server into a start on the blocking pool and reports how it
 * ended. A kick first tests on the caller's thread whether a live recording forbids the start,
 * then clears the last error, notes the server's generation and queues the task. The task repeats
 * the test before it calls `spawn_llama_server`, because a recording may have begun while it was
 * queued. Queued work shares ownership of the server but holds the app and the runtime by
 * reference, so both must outlive it.
 */
#include "app/llm/llm_server_kick.h"

#include <exception>
#include <limits>

#include "app/activity/activity_log.h"
#include "app/download/download_state.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/capture_live.h"
#include "vorma-core/clock.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::llm {

namespace {

constexpr std::string_view kTarget = "vorma_app::llm::llm_server_kick";
using activity::ActivityReason;

// The limits are tested by subtraction before the sum is formed, since signed overflow is
// undefined. With b = 5 and a at the maximum, a is above kMax - 5, so kMax comes back.
std::int64_t saturating_sum(std::int64_t a, std::int64_t b) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (b > 0 && a > kMax - b) return kMax;
  if (b < 0 && a < kMin - b) return kMin;
  return a + b;
}

std::int64_t ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// The start task: the yield test again, right before the start, then the
// start itself; its outcome becomes a log line, an activity row and, for a
// started server, "Model ready".
void run_llama_start(const std::shared_ptr<LlamaServer>& server, AppHandle& app, KickReason reason,
                     std::uint64_t generation) {
  // Both times are taken before the yield test: `started_at` goes into the row, while the steady
  // clock measures a failed start's duration.
  const double started_at = now_seconds();
  const auto started = std::chrono::steady_clock::now();
  LlamaStartOutcome outcome;
  try {
    if (must_yield_to_recording(reason, *server, app)) {
      note_start_yield(*server, reason);
      outcome = LlamaSkipped{};
    } else {
      outcome = spawn_llama_server(*server, generation);
    }
  } catch (const std::exception& e) {
    // An exception ends the task with this log line alone: no activity row is written and no
    // progress is sent.
    log::error(kTarget, "llama-server task failed: {}", e.what());
    return;
  }

  if (const auto* failed = std::get_if<LlamaFailed>(&outcome)) {
    log::info(kTarget, "llama-server startup deferred: {}", failed->message);
    // Missing files are the download's business, not a failed start.
    if (llama_server_installed(*server))
      record_builtin_activity(
          app, failed_server_row(reason, started_at, failed->message, ms_since(started)));
  } else if (std::holds_alternative<LlamaSkipped>(outcome)) {
    // A yield lands here too, so its refusal line is followed by this one. A skip writes no row.
    log::info(kTarget,
              "llama-server start skipped: already healthy, owned by another call, or stopped");
  } else {
    // The order matters to listeners: by the time "Model ready" goes out, the log line and the row
    // have been handed over.
    log::info(kTarget, "Bundled llama-server ready");
    record_builtin_activity(
        app, started_server_row(reason, started_at, std::get<LlamaStarted>(outcome).info));
    emit_llm_model_progress(app, "complete", 1.0, "Model ready");
  }
}

// One pass of the orphan sweep: nothing can be left behind (see the header).
Result<std::size_t> reclaim_orphans(const LlamaServer& server) {
  (void)server.exe_path();
  return std::size_t{0};
}

// The timer only hands the pass to the blocking pool. Pass 1 schedules pass 2 from the end of its
// own task, so `gap` counts from there; pass 2 schedules nothing and the chain ends.
void sweep_pass(Runtime& runtime, std::shared_ptr<LlamaServer> server, OrphanSweepTiming timing,
                int pass) {
  runtime.run_after(pass == 1 ? timing.first : timing.gap, [&runtime, server, timing, pass] {
    runtime.spawn_blocking([&runtime, server, timing, pass] {
      try {
        if (const auto reclaimed = reclaim_orphans(*server))
          log::info(kTarget, "llama-server orphan sweep pass={} reclaimed={}", pass, *reclaimed);
        else
          log::warn(kTarget, "llama-server orphan sweep pass={} failed: {}", pass,
                    reclaimed.error().message);
      } catch (const std::exception& e) {
        log::warn(kTarget, "llama-server orphan sweep pass={} panicked: {}", pass, e.what());
      }
      // Outside the try block, so a first pass that throws is still followed by the second.
      if (pass == 1) sweep_pass(runtime, server, timing, 2);
    });
  });
}

} // namespace

std::string_view kick_reason_name(KickReason reason) {
  switch (reason) {
  case KickReason::PreWarm: return "PreWarm";
  case KickReason::Settings: return "Settings";
  case KickReason::Download: return "Download";
  case KickReason::Summary: return "Summary";
  case KickReason::Dictation: return "Dictation";
  case KickReason::User: return "User";
  case KickReason::DictationRefine: return "DictationRefine";
  }
  // Reached only by a value that is none of the enumerators.
  return "User";
}

ActivityReason kick_activity_reason(KickReason reason) {
  switch (reason) {
  case KickReason::PreWarm: return ActivityReason::ServerStartPrewarm;
  case KickReason::Settings: return ActivityReason::ServerStartSettings;
  case KickReason::Download: return ActivityReason::ServerStartDownload;
  case KickReason::Summary: return ActivityReason::ServerStartSummary;
  case KickReason::Dictation: return ActivityReason::ServerStartDictation;
  case KickReason::User: return ActivityReason::ServerStartSummary;
  case KickReason::DictationRefine: return ActivityReason::ServerStartDictation;
  }
  return ActivityReason::ServerStartSummary;
}

// Not a pure query: `llama_server_is_running` releases a child that has exited and drops the ready
// flag. A start under way or a running server lets the request through, and `spawn_llama_server`
// then settles whether anything is left to do.
bool must_yield_to_recording(KickReason reason, LlamaServer& server, AppHandle& app) {
  if (reason == KickReason::User || reason == KickReason::DictationRefine || server.starting() ||
      llama_server_is_running(server))
    return false;
  const auto state = app.state();
  // No state or no session counts as no recording, so the start may go ahead.
  return state && state->session && session::capture_is_live(*state->session);
}

void note_start_yield(LlamaServer& server, KickReason reason) {
  log::info(kTarget, "llama-server start ({}) refused: a recording is live",
            kick_reason_name(reason));
  server.set_last_error(std::string(kStartYieldsToRecording));
}

void kick_llama_server(std::shared_ptr<LlamaServer> server, AppHandle& app, KickReason reason) {
  if (!server) return;
  if (must_yield_to_recording(reason, *server, app)) {
    note_start_yield(*server, reason);
    return;
  }
  // Cleared before queueing, so an earlier failure or yield text does not linger while the task
  // waits for a thread.
  server->set_last_error(std::nullopt);
  // Read before the capture below moves `server` away. A stop that comes before the task runs
  // moves the generation on, and the start is then skipped.
  const std::uint64_t generation = server->generation();
  app.runtime().spawn_blocking([server = std::move(server), &app, reason, generation] {
    run_llama_start(server, app, reason, generation);
  });
}

activity::ActivityEntry started_server_row(KickReason reason, double started_at,
                                           const LlamaStartInfo& info) {
  auto entry = activity::local_server_entry(kick_activity_reason(reason), started_at);
  entry.duration_ms = saturating_sum(info.preflight_ms, info.load_ms);
  // The ordered object keeps insertion order in the stored text, as in
  // {"loadMs":1200,"preflightMs":7}.
  OrderedJson details = OrderedJson::object();
  details["loadMs"] = info.load_ms;
  details["preflightMs"] = info.preflight_ms;
  entry.details = details.dump();
  entry.context_tokens = info.n_ctx;
  entry.model = info.model;
  return entry;
}

activity::ActivityEntry failed_server_row(KickReason reason, double started_at,
                                          std::string_view message, std::int64_t elapsed_ms) {
  auto entry = activity::local_server_entry(kick_activity_reason(reason), started_at);
  entry.outcome = activity::ActivityOutcome::Error;
  // Only the class of the message enters the row; the text itself is not stored here.
  entry.error_code = activity::classify_error_code(message);
  entry.duration_ms = elapsed_ms;
  return entry;
}

void record_builtin_activity(AppHandle& app, const activity::ActivityEntry& entry) {
  if (app.state()) activity::record_activity(app, entry);
}

void sweep_orphan_llama_servers(Runtime& runtime, std::shared_ptr<LlamaServer> server,
                                OrphanSweepTiming timing) {
  if (server) sweep_pass(runtime, std::move(server), timing, 1);
}

} // namespace vorma::app::llm
