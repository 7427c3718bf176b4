#include "app/engine/persistence/discard_prompt.h"

#include <utility>

#include "app/database/pool.h"
#include "app/engine/persistence/discard.h"
#include "app/engine/persistence/post_stop.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/recording/signals.h"
#include "app/session/session.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::persistence::discard_ask";

DiscardPromptTiming timing_of(const AppHandle& app) {
  const auto timing = app.managed<DiscardPromptTiming>();
  return timing ? *timing : DiscardPromptTiming{};
}

bool recording_now(const AppState& state) {
  return state.session && session::active_meeting_id(*state.session).has_value();
}

// Closes the recording-started cards of the prompt's recording: their
// "discard" would now act on a meeting that is already going.
void retire_started_cards(AppHandle& app, const DiscardPrompt& prompt) {
  auto& cards = recording::signal_services(app);
  for (const std::string& key : cards.card_keys_for(recording::CardKind::RecordingStarted,
                                                    prompt.meeting_id, prompt.generation))
    cards.retire_card(key);
}

// The expiry of one prompt. A prompt answered, closed or superseded meanwhile
// is no longer pending, so nothing is withdrawn and nothing is said.
void arm_prompt_timeout(AppHandle& app, std::string meeting_id, std::uint64_t generation) {
  const auto timeout = timing_of(app).prompt_timeout;
  app.runtime().run_after(timeout, [&app, meeting_id = std::move(meeting_id), generation, timeout] {
    const auto state = app.state();
    if (!state) return;
    auto prompt = state->recording->discard_prompts.take_prompt(meeting_id, generation);
    if (!prompt) return;
    log::info(kTarget,
              "Discard prompt for {} unanswered after {}s \u2014 withdrawing it and letting the "
              "recording finish",
              meeting_id, std::chrono::duration<double>(timeout).count());
    run_post_stop_hooks_for(app, prompt->meeting_id, prompt->mix_done);
    recording::signal_services(app).retire_card(prompt->card_key);
  });
}

LateDeclineOutcome settle_late_decline(AppHandle& app, const std::shared_ptr<AppState>& state,
                                       std::string_view meeting_id, std::uint64_t generation) {
  if (state) {
    // A stop under way may be about to register the prompt this decline answers.
    if (const auto speech = app.managed<SpeechEngine>()) speech->wait_until_stopped();
    auto& registry = state->recording->discard_prompts;
    if (auto prompt = registry.take_prompt_for_discard(meeting_id, generation)) {
      log::info(kTarget, "Discard prompt for {} gen {} answered by the started card", meeting_id,
                generation);
      recording::signal_services(app).retire_card(prompt->card_key);
      start_discard(app, std::move(*prompt), /*claimed=*/true);
      return LateDeclineOutcome::PromptDeleted;
    }
    if (registry.discard_in_progress(meeting_id, generation))
      return LateDeclineOutcome::AlreadyGone;
  }
  if (!state || !state->db) return LateDeclineOutcome::Kept;
  auto meeting = meetings::fetch_meeting(*state->db, meeting_id);
  if (!meeting) return LateDeclineOutcome::Kept;
  if (!*meeting || (*meeting)->state == "scheduled") return LateDeclineOutcome::AlreadyGone;
  return LateDeclineOutcome::Kept;
}

} // namespace

std::string_view discard_reason_name(DiscardReason reason) {
  return reason == DiscardReason::MicOnly ? "micOnly" : "nothingCaptured";
}

std::string_view late_decline_outcome_name(LateDeclineOutcome outcome) {
  switch (outcome) {
  case LateDeclineOutcome::PromptDeleted: return "PromptDeleted";
  case LateDeclineOutcome::Kept: return "Kept";
  case LateDeclineOutcome::AlreadyGone: return "AlreadyGone";
  }
  return "Kept";
}

void show_discard_prompt(AppHandle& app, std::string meeting_id, DiscardReason reason,
                         std::uint64_t generation, MixDone mix_done) {
  const auto state = app.state();
  if (!state) {
    log::warn(kTarget, "Discard prompt for {} skipped \u2014 AppState unavailable", meeting_id);
    return;
  }
  const bool recording = recording_now(*state);

  recording::NotificationCard card;
  card.kind = recording::CardKind::RecordingDiscardable;
  card.meeting_id = meeting_id;
  card.generation = recording::GenerationRef{recording::GenerationRef::Kind::Session, generation};
  card.discardable_reason = std::string(discard_reason_name(reason));
  card.actions.push_back({"discard", "Delete recording"});
  auto& cards = recording::signal_services(app);
  const auto key = cards.show_keyed_notification(card, recording);
  if (!key) {
    log::info(kTarget, "Discard prompt for {} was not shown \u2014 keeping the recording",
              meeting_id);
    run_post_stop_hooks_for(app, std::move(meeting_id), std::move(mix_done));
    return;
  }

  auto earlier = state->recording->discard_prompts.put(
      DiscardPrompt{meeting_id, *key, std::move(mix_done), generation});
  if (earlier) {
    log::info(kTarget, "Discard prompt for {} superseded by a newer stop \u2014 keeping it",
              earlier->meeting_id);
    cards.retire_card(earlier->card_key);
    run_post_stop_hooks_for(app, std::move(earlier->meeting_id), std::move(earlier->mix_done));
  }
  arm_prompt_timeout(app, std::move(meeting_id), generation);
}

void update_discard_prompt(AppHandle& app, std::string_view meeting_id, std::uint64_t generation,
                           bool keep) {
  const auto state = app.state();
  if (!state) return;
  auto& registry = state->recording->discard_prompts;
  if (keep) {
    if (auto prompt = registry.take_prompt(meeting_id, generation)) {
      run_post_stop_hooks_for(app, std::move(prompt->meeting_id), std::move(prompt->mix_done));
      return;
    }
  } else if (auto prompt = registry.take_prompt_for_discard(meeting_id, generation)) {
    retire_started_cards(app, *prompt);
    start_discard(app, std::move(*prompt), /*claimed=*/false);
    return;
  }
  log::info(kTarget, "Discard prompt for {} gen {} was already resolved", meeting_id, generation);
}

void start_discard(AppHandle& app, DiscardPrompt prompt, bool claimed) {
  // The wait may last minutes: it blocks a thread of the blocking pool, not a task worker.
  const auto wait = timing_of(app).mix_done_wait;
  app.runtime().spawn_blocking([&app, prompt = std::move(prompt), claimed, wait] {
    // No file may go while the stop's post-stop thread still writes them.
    if (prompt.mix_done && !prompt.mix_done->wait_for(wait))
      log::warn(kTarget, "Discard of {}: post-stop never signalled \u2014 removing anyway",
                prompt.meeting_id);
    const auto state = app.state();
    if (!state || !state->db) return;
    const DiscardOutcome outcome = discard_meeting(*state->db, prompt.meeting_id, app, claimed);
    state->recording->discard_prompts.finish_discard(prompt.meeting_id, prompt.generation);
    if (outcome != DiscardOutcome::Kept || claimed) start_discarded_assistant_release(app);
    if (outcome == DiscardOutcome::Kept && !claimed) {
      // Worth keeping after all: it gets its summary and actions.
      auto done = make_mix_done();
      done->notify();
      run_post_stop_hooks_for(app, prompt.meeting_id, std::move(done));
    }
  });
}

LateDeclineOutcome ask_discard(AppHandle& app, std::string_view meeting_id,
                               std::uint64_t generation) {
  const auto state = app.state();
  const LateDeclineOutcome outcome = settle_late_decline(app, state, meeting_id, generation);
  log::info(kTarget, "Notification: late decline for {} gen {} settled as {}", meeting_id,
            generation, late_decline_outcome_name(outcome));
  if (outcome == LateDeclineOutcome::Kept) {
    auto& cards = recording::signal_services(app);
    recording::NotificationCard card;
    card.kind = recording::CardKind::RecordingKept;
    card.meeting_id = std::string(meeting_id);
    card.generation = recording::GenerationRef{recording::GenerationRef::Kind::Session, generation};
    card.meeting_title = recording::meeting_card_title(cards, card.meeting_id.value());
    cards.show_notification(card, state && recording_now(*state));
  }
  return outcome;
}

void withdraw_discard_prompt(AppHandle& app, std::string_view meeting_id) {
  const auto state = app.state();
  if (!state) return;
  auto prompt = state->recording->discard_prompts.take_prompt_for_meeting(meeting_id);
  if (!prompt) return;
  log::info(kTarget, "Discard prompt for {} gen {} withdrawn \u2014 the meeting is recording again",
            meeting_id, prompt->generation);
  recording::signal_services(app).retire_card(prompt->card_key);
}

} // namespace vorma::app::engine
