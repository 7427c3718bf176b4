/*
 * Decides whether a meeting gets its summary without anyone asking, and runs it. auto_summarize
 * uses the claim it is given or tries to take the slot: with a claim, ClaimedStep goes through the
 * conditions and ends in run_summary or run_metadata_only; without one, take_busy_path puts the
 * meeting in line. post_meeting_task wraps this and completes the post work when no other run
 * will, and queued_auto_summary_task enters with a slot that is already held. The shared state is
 * the slot with its running, held and deferred entries, which this code reads and changes under
 * lock_slot. The run token stands for ownership and is renewed once, right before the run.
 */
#include "app/llm/summarization_auto.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/llm/local_readiness.h"
#include "app/llm/summarization.h"
#include "app/llm/summarization_metadata_only.h"
#include "app/llm/summarization_outcome.h"
#include "app/llm/summarization_queue.h"
#include "app/llm/yield_gate_task.h"
#include "app/meetings/post_work.h"
#include "app/session/capture_live.h"
#include "app/settings/settings.h"
#include "vorma-core/log.h"

namespace vorma::app::llm {
namespace {

constexpr std::string_view kTarget = "vorma_app::llm::summarization_auto";
// Used by queued_auto_summary_task, so its result appears among the queue's log lines.
constexpr std::string_view kQueueTarget = "vorma_app::llm::summarization_queue";
// The built-in local model's profile: the only one the yield gate holds back.
constexpr std::string_view kBuiltinProfileId = "local";

// Whether the meeting's automatic summary would run at all: the row exists,
// its switch (or the setting it follows) is on and a model resolves. A failed
// read counts as no.
bool would_summarize(AppHandle& app, std::string_view meeting_id) {
  auto inputs = read_auto_decision_inputs(app, meeting_id);
  if (!inputs || !*inputs) return false;
  const AutoDecisionInputs& row = **inputs;
  const auto settings = summary_settings_now(app);
  // The meeting's own switch wins: false means no even when the setting is on, and only an unset
  // switch follows the setting.
  if (!row.auto_summarize.value_or(settings->auto_summarize)) return false;
  return resolve_summary_profile(settings->llm, std::nullopt, row.summary_profile_id).has_value();
}

// Another run holds the slot: the meeting waits in `deferred` for the
// caller's enqueue_summary, unless it is running or held already.
AutoSummaryOutcome take_busy_path(AppHandle& app, SummarizationState& state,
                                  std::string_view meeting_id) {
  // Asked before anything is put in line, so a meeting whose summary is off does not wait. It may
  // still be running or held for another reason, and then the answer is Superseded or Waiting.
  if (!would_summarize(app, meeting_id)) {
    log::info(kTarget, "Auto-summarize for {} found the slot busy and is off", meeting_id);
    return locate_meeting_run(state, meeting_id, AutoSummaryOutcome::NothingToAdd);
  }
  log::info(kTarget, "Auto-summarize for {} found the slot busy", meeting_id);
  const AutoSummaryOutcome located =
      locate_meeting_run(state, meeting_id, AutoSummaryOutcome::Busy);
  if (located == AutoSummaryOutcome::Superseded || located == AutoSummaryOutcome::Waiting)
    return located;
  {
    // locate_meeting_run has let go of the lock, so the running entry is tested again under the
    // same lock that guards the insertion.
    auto slot = state.lock_slot();
    if (slot->running && !slot->running->chapter_run && slot->running->meeting_id == meeting_id)
      return AutoSummaryOutcome::Superseded;
    // A meeting that became held in the meantime moves to `deferred`, so it does not wait in both
    // lists. The search keeps it from being entered twice when this path is taken repeatedly.
    std::erase(slot->held, meeting_id);
    if (std::ranges::find(slot->deferred, meeting_id) == slot->deferred.end())
      slot->deferred.emplace_back(meeting_id);
  }
  emit_summary_queued(app, meeting_id, WaitReason::Summary);
  return AutoSummaryOutcome::Busy;
}

// Why a summary on the built-in model must wait now, if it must. Passing the
// gate marks the run, so that a recording beginning later takes it back out.
std::optional<WaitReason> local_model_wait(AppHandle& app, SummarizationState& state,
                                           std::string_view meeting_id, std::uint64_t run_token) {
  const GateVerdict verdict = check_yield_gate(state.call_ended(), app, meeting_id);
  if (auto reason = wait_reason_of(verdict)) return reason;
  // The order matters: gate, mark, then a second look at the recording. One that begins between
  // the gate and the mark finds no marked run to take out, so the look below has to catch it; one
  // that begins after the mark finds the run marked.
  mark_local_model_run(state, run_token);
  auto app_state = app.state();
  if (app_state && app_state->session && session::capture_is_live(*app_state->session, meeting_id))
    return WaitReason::OnCall;
  return std::nullopt;
}

// Re-stamps the claim right before the run: a fresh token when `run_token`
// still holds the slot, and a cancel signal that carries nothing raised
// before. Nothing when the claim was lost meanwhile.
std::optional<std::uint64_t> renew_claim(SummarizationState& state, std::uint64_t run_token) {
  {
    auto slot = state.lock_slot();
    if (!slot->running || slot->running->run_token != run_token) return std::nullopt;
    // Replacing the token cuts off whatever still carries the old one: if 7 becomes 8, a late call
    // made with 7 no longer matches the slot.
    slot->running->run_token = state.next_token();
    run_token = slot->running->run_token;
  }
  state.rearm_cancel();
  // The caller must go on with this token, because the one it passed in has stopped matching.
  return run_token;
}

// One attempt at an automatic summary on a slot the caller has already claimed under `run_token`.
// The checks run from cheap refusals to the wait for the model, and each way out ends by asking
// who holds the meeting now. The object keeps references and a view, so the handle, the state and
// the id's text must outlive it.
class ClaimedStep {
public:
  ClaimedStep(AppHandle& app, SummarizationState& state, std::string_view meeting_id,
              std::uint64_t run_token, SummaryTrigger trigger, std::optional<CancelWatch> abort)
      : app_(app), state_(state), meeting_id_(meeting_id), run_token_(run_token), trigger_(trigger),
        abort_(std::move(abort)) {}

  AutoSummaryOutcome run() {
    const auto settings = summary_settings_now(app_);

    // The switch, the profile id and the end time used below all come from this one read.
    auto read = read_auto_decision_inputs(app_, meeting_id_);
    if (!read) {
      log::error(kTarget, "Failed to fetch meeting for auto-summarize: {}", read.error().message);
      return skip(AutoSummarySkipReason::SegmentFetchFailed);
    }
    if (!*read) return skip(AutoSummarySkipReason::MeetingMissing);
    const AutoDecisionInputs inputs = std::move(**read);

    // Tested before the switches, so a meeting that is still recording is reported as such even
    // when its summary is off.
    if (is_meeting_in_recording(app_, meeting_id_))
      return skip(AutoSummarySkipReason::StillRecording);

    // When true, the step ends in run_metadata_only and not in run_summary. The checks in between
    // apply to both.
    const bool metadata_only = notes_saved_after_end(app_, meeting_id_, trigger_, inputs.ended_at);

    // The switch is an optional, and an unset one does not equal false. So an explicit off gives
    // DisabledForMeeting, unset with the setting off gives DisabledInSettings, and an explicit on
    // passes both tests.
    if (inputs.auto_summarize == false) return skip(AutoSummarySkipReason::DisabledForMeeting);
    if (!inputs.auto_summarize && !settings->auto_summarize)
      return skip(AutoSummarySkipReason::DisabledInSettings);

    // The resolver's sentence is for explicit requests; here the skip says it.
    auto profile = resolve_summary_profile(settings->llm, std::nullopt, inputs.summary_profile_id);
    if (!profile) return skip(AutoSummarySkipReason::NoModelConfigured);

    if (profile->id == kBuiltinProfileId) {
      // Comes before local_readiness, so a summary that has to wait does not get as far as
      // readying the model.
      if (auto reason = local_model_wait(app_, state_, meeting_id_, run_token_))
        return yield(*reason);
    }

    // The abort flag is copied and not moved, because the run at the end needs it too.
    const LocalReadiness readiness = local_readiness(app_, *profile, start_reason_of(trigger_),
                                                     ReadinessOptions{.cancel = abort_});
    if (std::holds_alternative<LocalDeferred>(readiness)) return yield(WaitReason::OnCall);
    // Reported as a failed summary and not as a skip: the summary was due, but its model could not
    // be made ready.
    if (const auto* failed = std::get_if<LocalFailed>(&readiness)) {
      finish_failed_summary(app_, meeting_id_, run_token_, trigger_, failed->message);
      return end_without_run();
    }

    auto has_content = meeting_has_content(app_, meeting_id_);
    // A failed read is not taken for an empty meeting; each has its own skip reason.
    if (!has_content) {
      log::error(kTarget, "Failed to fetch content for auto-summarize: {}",
                 has_content.error().message);
      return skip(AutoSummarySkipReason::SegmentFetchFailed);
    }
    if (!*has_content) return skip(AutoSummarySkipReason::NoSegments);

    // The claim can be lost during the readiness wait. Renewing it after the last check also
    // re-arms the cancel signal directly before the run that listens to it.
    const auto renewed = renew_claim(state_, run_token_);
    if (!renewed) {
      log::info(kTarget, "Abandoning auto-summarize for {} — claim lost during readiness wait",
                meeting_id_);
      return end_without_run();
    }
    run_token_ = *renewed;

    if (metadata_only) {
      const bool done = run_metadata_only(app_, state_,
                                          MetadataOnlyRun{.meeting_id = std::string(meeting_id_),
                                                          .run_token = run_token_,
                                                          .trigger = trigger_,
                                                          .abort = abort_});
      return done ? AutoSummaryOutcome::Completed : end_without_run();
    }

    log::info(kTarget, "Auto-summarizing meeting {}", meeting_id_);
    (void)database::emit_to_windows(app_, "llm:auto-summarize-started",
                                    nlohmann::ordered_json(meeting_id_));
    // No ids are passed on, so run_summary resolves the profile and the prompt itself from its own
    // settings snapshot. The profile found above serves only the checks.
    const bool done = run_summary(app_, RunRequest{.meeting_id = std::string(meeting_id_),
                                                   .profile_id = std::nullopt,
                                                   .prompt_id = std::nullopt,
                                                   .run_token = run_token_,
                                                   .trigger = trigger_,
                                                   .abort = abort_});
    // False may mean a failure, a cancel or a displacement. Looking up the meeting then tells
    // whether another run or the held list has it.
    return done ? AutoSummaryOutcome::Completed : end_without_run();
  }

private:
  AutoSummaryOutcome skip(AutoSummarySkipReason reason) {
    emit_auto_summarize_skipped(state_, app_, meeting_id_, run_token_, reason);
    return end_without_run();
  }

  AutoSummaryOutcome yield(WaitReason reason) {
    // Has to come before the lookup: if it puts the meeting in `held`, the answer becomes Waiting.
    yield_summary_run(state_, app_, meeting_id_, run_token_, reason);
    return end_without_run();
  }

  // Whoever holds the meeting now (another claim, the yield gate) answers
  // for it; otherwise nothing waits.
  AutoSummaryOutcome end_without_run() {
    return locate_meeting_run(state_, meeting_id_, AutoSummaryOutcome::NothingToAdd);
  }

  AppHandle& app_;
  SummarizationState& state_;
  // A view of the caller's string, copied only when a run request is built.
  std::string_view meeting_id_;
  // Starts as the claim's token and is replaced by the one renew_claim returns.
  std::uint64_t run_token_;
  SummaryTrigger trigger_;
  std::optional<CancelWatch> abort_;
};

} // namespace

std::string_view outcome_name(AutoSummaryOutcome outcome) {
  switch (outcome) {
  case AutoSummaryOutcome::Completed: return "Completed";
  case AutoSummaryOutcome::NothingToAdd: return "NothingToAdd";
  case AutoSummaryOutcome::Superseded: return "Superseded";
  case AutoSummaryOutcome::Busy: return "Busy";
  case AutoSummaryOutcome::Waiting: return "Waiting";
  }
  return "NothingToAdd";
}

// Running is looked at before held, so a meeting found in both places counts as Superseded. The
// answer is true only for the moment of the look; a caller that changes the slot because of it
// must test again under its own lock, as take_busy_path does.
AutoSummaryOutcome locate_meeting_run(SummarizationState& state, std::string_view meeting_id,
                                      AutoSummaryOutcome fallback) {
  {
    auto slot = state.lock_slot();
    // A chapter regeneration writes no notes: it does not stand in for the summary.
    if (slot->running && !slot->running->chapter_run && slot->running->meeting_id == meeting_id)
      return AutoSummaryOutcome::Superseded;
  }
  auto slot = state.lock_slot();
  if (std::ranges::find(slot->held, meeting_id) != slot->held.end())
    return AutoSummaryOutcome::Waiting;
  return fallback;
}

AutoSummaryOutcome auto_summarize(AppHandle& app, std::string_view meeting_id, SlotClaim claim,
                                  SummaryTrigger trigger, std::optional<CancelWatch> abort) {
  auto state = summary_state_of(app);
  if (!state) {
    log::warn(kTarget, "Auto-summarize for {} dropped — AppState unavailable", meeting_id);
    return AutoSummaryOutcome::NothingToAdd;
  }
  // A claim that is handed in is used without checking its token here; if it was lost, renew_claim
  // finds out. A claim made here is entered as Automatic whatever `trigger` says.
  std::optional<std::uint64_t> token =
      claim.held ? std::optional(claim.token)
                 : claim_summarize_slot(*state, meeting_id, false, SummaryTrigger::Automatic);
  if (!token) return take_busy_path(app, *state, meeting_id);
  return ClaimedStep(app, *state, meeting_id, *token, trigger, std::move(abort)).run();
}

AutoSummaryOutcome post_meeting_task(AppHandle& app, std::string_view meeting_id, SlotClaim claim,
                                     SummaryTrigger trigger, std::optional<CancelWatch> abort) {
  // A meeting that was skipped or whose run failed also comes back as NothingToAdd when nobody
  // else holds it, so its post work is completed without a summary.
  const AutoSummaryOutcome outcome =
      auto_summarize(app, meeting_id, claim, trigger, std::move(abort));
  // Superseded, Busy and Waiting leave this to the run that handles the
  // meeting in the end. The completion body refreshes the people title
  // before marking the work done.
  if (outcome == AutoSummaryOutcome::Completed || outcome == AutoSummaryOutcome::NothingToAdd)
    meetings::complete_post_work(app, meeting_id);
  return outcome;
}

// Owns the id's text, since everything below it works on views for the whole run. The slot must
// already be held under `run_token`; marking the claim as held keeps auto_summarize from trying to
// take it again.
void queued_auto_summary_task(AppHandle& app, std::string meeting_id, std::uint64_t run_token,
                              std::optional<CancelWatch> abort) {
  const AutoSummaryOutcome outcome =
      post_meeting_task(app, meeting_id, SlotClaim{.held = true, .token = run_token},
                        SummaryTrigger::Queued, std::move(abort));
  log::info(kQueueTarget, "Queued auto-summarize for {} finished: {}", meeting_id,
            outcome_name(outcome));
}

} // namespace vorma::app::llm
