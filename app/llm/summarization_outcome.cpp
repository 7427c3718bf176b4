/*
 * Settles what is told to the user when a summary run ends. A failing run must first win
 * finish_run, so only the run still holding the slot marks its post work done, sends the error
 * event and possibly raises a card; a displaced run leaves just a log line. The card is built in a
 * blocking-pool task, while the two events are emitted directly by the caller.
 */
#include "app/llm/summarization_outcome.h"

#include <string>

#include <nlohmann/json.hpp>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/llm/summarization_queue.h"
#include "app/meetings/post_work.h"
#include "app/recording/signals.h"
#include "app/session/session.h"
#include "vorma-core/log.h"

namespace vorma::app::llm {
namespace {

constexpr std::string_view kTarget = "vorma_app::llm::summarization_outcome";

recording::NotificationCard summary_failure_card(recording::SignalServices& services,
                                                 const std::string& meeting_id) {
  recording::NotificationCard card;
  card.kind = recording::CardKind::SummaryFailed;
  card.meeting_id = meeting_id;
  card.meeting_title =
      services.card_meeting_title(meeting_id).value_or(std::string(recording::kNewRecordingTitle));
  card.actions = {{"retry", "Try again"}};
  return card;
}

} // namespace

void finish_failed_summary(AppHandle& app, std::string_view meeting_id, std::uint64_t run_token,
                           SummaryTrigger trigger, std::string_view error) {
  auto state = summary_state_of(app);
  // By the time this succeeds, finish_run may already have started the next queued request, so
  // another run can be under way before the error below is sent.
  if (!state || !finish_run(*state, run_token, app)) {
    log::info(kTarget, "Suppressing llm:error for displaced run of {}: {}", meeting_id, error);
    return;
  }
  meetings::mark_post_work_done(app, std::string(meeting_id));
  emit_llm_error(app, meeting_id, error);
  if (trigger != SummaryTrigger::Manual) show_summary_failure_card(app, meeting_id, trigger);
}

void emit_llm_error(AppHandle& app, std::string_view meeting_id, std::string_view error) {
  nlohmann::ordered_json payload{{"meetingId", meeting_id}, {"error", error}};
  (void)database::emit_to_windows(app, "llm:error", payload);
}

void show_summary_failure_card(AppHandle& app, std::string_view meeting_id, SummaryTrigger) {
  auto state = app.state();
  if (!state) {
    log::warn(kTarget, "Summary-failure card for {} skipped — AppState unavailable", meeting_id);
    return;
  }
  // Sampled here and not in the task, so the card carries the live state at the moment of the
  // call. A missing session registry counts as not recording.
  const bool recording = state->session && session::active_meeting_id(*state->session);
  // The title read is database work; the card is shown from the blocking pool, detached.
  app.runtime().spawn_blocking([&app, id = std::string(meeting_id), recording] {
    // The task holds `app` by reference, so the handle must outlive it; the id was copied because
    // the caller's view may be gone by now.
    auto& services = recording::signal_services(app);
    (void)services.show_notification(summary_failure_card(services, id), recording);
  });
}

void emit_llm_complete(AppHandle& app, std::string_view meeting_id) {
  nlohmann::ordered_json payload{{"meetingId", meeting_id}};
  (void)database::emit_to_windows(app, "llm:complete", payload);
}

} // namespace vorma::app::llm
