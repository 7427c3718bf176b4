/*
 * Decides whether a spoken line's voice is close enough to a known speaker to act on, then either
 * suggests that speaker or adds them to the meeting, depending on the setting. The nearest
 * candidate has to pass a gate on distance and on its lead over the runner-up. A suggestion goes
 * through the live roster and is announced to the front end. An addition is stored first; after
 * that come the vocabulary refresh, the roster update and a background rematch of the meeting's
 * lines, while the caller gets a match for the current line.
 */
#include "app/engine/persistence/auto_add.h"

#include <algorithm>
#include <string>

#include "app/database/invalidation.h"
#include "app/engine/persistence/candidate_suggestions.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/speaker/batch_announcement.h"
#include "app/speaker/effective_vocabulary.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/live_speaker_services.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::persistence";

using speaker::short_id;

std::optional<float> margin_of(const speaker::NearestSpeaker& nearest) {
  if (nearest.margin) return nearest.margin;
  if (nearest.runner_up_distance) return *nearest.runner_up_distance - nearest.distance;
  return std::nullopt;
}

bool passes_suggest_gate(const speaker::NearestSpeaker& nearest) {
  // Written as a negated `<` so that a NaN distance is refused along with one at or above the
  // limit.
  if (!(nearest.distance < kSuggestMaxDistance)) return false;
  // With no second candidate there is nothing to be confused with, so the distance alone decides.
  if (!nearest.runner_up_distance) return true;
  const auto margin = margin_of(nearest);
  return margin && *margin >= kSuggestMinMargin;
}

AutoAddAnswer suggest_only(AppHandle& app, const AutoAddLine& line,
                           const speaker::NearestSpeaker& nearest, std::int32_t color) {
  const auto state = app.state();
  if (!state || !state->live_roster) return {};
  auto suggestion = speaker::suggest_known_speaker(
      *state->live_roster,
      speaker::KnownVoice{.meeting_id = line.meeting_id,
                          .speaker_id = nearest.speaker_id,
                          .label = nearest.label,
                          .color = color,
                          .distance = nearest.distance,
                          .has_runner_up = nearest.runner_up_distance.has_value(),
                          .margin = margin_of(nearest),
                          .channel = line.source,
                          .line_id = line.utterance_id,
                          .text = line.text});
  // Without a suggestion from the roster no event is sent, and the line gets the default answer.
  if (!suggestion) return {};
  emit_candidate_suggested(app, line.meeting_id, suggestion->entry);
  return {AutoAddAnswer::Kind::Suggested, std::nullopt};
}

AutoAddAnswer add_participant(AppHandle& app, const AutoAddLine& line,
                              const speaker::NearestSpeaker& nearest, std::int32_t color,
                              speaker::LiveSpeakerServices& speakers) {
  const std::string meeting_id(line.meeting_id);
  const std::string& speaker_id = nearest.speaker_id;
  // Three outcomes: an error, false when nothing was inserted, and true for a new participant. The
  // steps below run for true alone, so a repeated line from the same speaker does not start
  // another rematch.
  auto inserted = speakers.auto_add_participant(meeting_id, speaker_id);
  if (!inserted) {
    log::warn(kTarget, "AutoAdd: add_meeting_participant({} \u2190 {}) failed: {}",
              short_id(meeting_id), short_id(speaker_id), inserted.error().message);
    return {};
  }
  // Already a participant, or removed from this meeting by the user.
  if (!*inserted) return {};

  log::info(kTarget, "AutoAdd: promoted {} (id={}) to participant of meeting {}",
            nearest.label.value_or("?"), short_id(speaker_id), short_id(meeting_id));
  // The new participant's name may be one of the meeting's boosted terms.
  speaker::schedule_vocabulary_refresh_for_meeting(app, meeting_id);

  const auto state = app.state();
  if (state && state->live_roster) {
    const auto outcome =
        speaker::roster_assert(*state->live_roster, meeting_id, speaker_id, nearest.label, color);
    // The roster dropped an open suggestion for this speaker, so the windows are told to dismiss
    // it as well.
    if (outcome.kind == speaker::RosterAssertOutcome::Kind::ClearedMaybe) {
      OrderedJson payload = OrderedJson::object();
      payload["meetingId"] = meeting_id;
      payload["speakerId"] = speaker_id;
      (void)database::emit_to_windows(app, "speaker:candidate_dismissed", payload);
    }
    log::debug(kTarget, "AutoAdd: roster assert outcome for {} = {}", short_id(speaker_id),
               speaker::roster_assert_outcome_name(outcome));
  }

  if (state) {
    // The task can outlive this call, so it holds its own copies of both ids; `line` and `nearest`
    // may be gone by then. `app` is held by reference and must outlive the task.
    app.runtime().spawn_blocking(
        [&app, meeting_id, speaker_id] { auto_add_rematch(app, meeting_id, speaker_id); });
  } else {
    log::warn(kTarget, "AutoAdd: AppState unavailable, skipping rematch sweep");
  }

  vorma::engine::SpeakerMatch match;
  match.speaker_id = speaker_id;
  match.speaker_label = nearest.label;
  match.speaker_color = color;
  match.kind = vorma::engine::SpeakerMatchKind::Matched;
  // Falls linearly from 1 at distance 0 to 0 at the suggestion limit; half the limit gives 0.5.
  // The gate has already kept the distance below the limit.
  match.confidence = std::clamp(1.0f - nearest.distance / kSuggestMaxDistance, 0.0f, 1.0f);
  return {AutoAddAnswer::Kind::Added, std::move(match)};
}

} // namespace

AutoAddAnswer auto_add_speaker(AppHandle& app, const AutoAddLine& line, std::string_view setting) {
  const bool suggest = setting == "suggestOnly";
  // Any setting other than the two known values turns the feature off before a matcher is asked.
  if (!suggest && setting != "autoAdd") return {};
  if (line.source != "microphone" && line.source != "system") return {};

  auto speakers = speaker::live_speaker_services_of(app);
  const auto nearest = speakers->nearest_speaker(speaker::MatcherKind::Candidate, line.embedding);
  if (!nearest || !passes_suggest_gate(*nearest)) return {};
  const std::int32_t color = speakers->speaker_color(nearest->speaker_id);

  if (suggest) return suggest_only(app, line, *nearest, color);
  return add_participant(app, line, *nearest, color, *speakers);
}

void auto_add_rematch(AppHandle& app, std::string_view meeting_id, std::string_view speaker_id) {
  auto speakers = speaker::live_speaker_services_of(app);
  const auto state = app.state();
  const auto active =
      state && state->session ? session::active_meeting_id(*state->session) : std::nullopt;
  // With no active meeting the optional is empty and equals no id, so that case also skips the
  // promotion.
  if (active != meeting_id) {
    log::info(kTarget,
              "AutoAdd: session no longer active for meeting {} when rematch fired \u2014 "
              "skipping active-matcher promotion (rematch still safe, runs against working "
              "matcher)",
              short_id(meeting_id));
  } else if (!speakers->matcher_has_speaker(speaker::MatcherKind::Active, speaker_id)) {
    // So that the recording's next lines can match the speaker directly.
    speakers->promote_speaker(speaker::MatcherKind::Active, speaker_id);
  }

  // Runs whether or not the meeting is still active, so lines already spoken are covered even when
  // the recording ended before this task began.
  auto batch = speakers->rematch_meeting(meeting_id, speaker_id);
  if (!batch) {
    log::warn(kTarget, "AutoAdd: rematch sweep failed for meeting {}: {}", short_id(meeting_id),
              batch.error().message);
    return;
  }
  // Reached only after a successful sweep; the colour is looked up for each id the announcement
  // asks about.
  speaker::announce_batch(app, *batch,
                          [&](std::string_view id) { return speakers->speaker_color(id); });
}

} // namespace vorma::app::engine
