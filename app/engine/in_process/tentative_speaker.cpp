/*
 * Answers who is probably speaking on a live line by trying a fixed series of rules and returning
 * at the first that picks. A locked channel settles the answer alone. Otherwise the order is the
 * in-meeting pick, the user on a microphone when no speaker has a voice reference, a near bank
 * voice, and last a hold of the speaker already shown. NoAnswer means there was no session or
 * meeting to ask about; NoCandidate means the rules ran and none picked. The smaller functions do
 * the threshold arithmetic and build the records, and keep no state between calls.
 */
#include "app/engine/in_process/tentative_speaker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/engine/in_process/app_engine_host.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::in_process::tentative";

using vorma::engine::NoAnswer;
using vorma::engine::NoCandidate;
using vorma::engine::SpeakerMatch;
using vorma::engine::SpeakerMatchKind;
using vorma::engine::TentativeAnswer;
using vorma::engine::TentativeCandidate;

float clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

// A missing margin passes, since there is no runner-up to confuse the speaker with. A margin equal
// to the gate passes too.
bool margin_clears(const std::optional<float>& margin, float gate) {
  return !margin || *margin >= gate;
}

// The distance is used twice: raw in the candidate, and turned into the confidence inside the
// speaker record. Without one, both stay empty.
TentativeCandidate pick(speaker::LiveSpeakerServices& speakers, std::string_view speaker_id,
                        std::optional<std::string> label, std::optional<float> distance,
                        std::string via) {
  return TentativeCandidate{
      tentative_candidate_from_distance(speakers, speaker_id, std::move(label), distance), distance,
      std::move(via)};
}

// Keeps showing the active speaker while it stays under the exit bar.
TentativeCandidate tentative_hold(speaker::LiveSpeakerServices& speakers, std::string_view source,
                                  std::string_view speaker_id, std::optional<std::string> label,
                                  float distance, std::string_view route) {
  log::debug(kTarget, "tentative[{}]: holding id={} d={:.4f} via {} (exit bar {})", source,
             speaker::short_id(speaker_id), distance, route, kHoldExitBar);
  // The route ("bank" or "pool") goes only to the log; the answer says "held" for both.
  return pick(speakers, speaker_id, std::move(label), distance, "held");
}

// The lock is final: an empty roster gives no candidate instead of falling through to the voice
// bank.
TentativeAnswer locked_answer(speaker::LiveSpeakerServices& speakers, const ChannelLock& lock,
                              std::span<const float> embedding) {
  if (lock.speakers.empty()) return NoCandidate{};
  // With one speaker on the roster the voice is not compared at all, so the pick carries no
  // distance and no confidence.
  if (lock.speakers.size() == 1) {
    const auto& id = lock.speakers.front();
    return pick(speakers, id, speakers.speaker_label(id), std::nullopt, "locked");
  }
  auto nearest = speakers.nearest_in_list(speaker::MatcherKind::Active, embedding, lock.speakers);
  if (!nearest.speaker_id) return NoCandidate{};
  return pick(speakers, *nearest.speaker_id, nearest.label, nearest.distance, "locked");
}

} // namespace

// The returned views point at string literals, so they outlive the argument.
std::optional<std::string_view> channel_of_source(std::string_view source) {
  if (source == "microphone") return "mic";
  if (source == "system") return "system";
  return std::nullopt;
}

ChannelLock tentative_lock_for_channel(speaker::LiveSpeakerServices& speakers,
                                       std::string_view source, std::string_view meeting_id) {
  auto channel = channel_of_source(source);
  if (!channel) return {};
  auto locked = speakers.is_channel_locked(meeting_id, *channel);
  // A failed read and a plain "not locked" end the same way, and the caller goes on to the
  // unlocked rules.
  if (!locked || !*locked) return {};
  auto roster = speakers.load_channel_roster(meeting_id, *channel);
  // A failed roster read still reports the channel as locked, so the hint stays empty rather than
  // naming someone from outside the roster.
  return ChannelLock{true, roster ? std::move(*roster) : std::vector<std::string>{}};
}

// Confidence falls in a straight line: 0.2 gives 0.5, 0.39 gives 0.025, and 0.4 or more gives 0.
std::optional<float> distance_confidence(std::optional<float> distance) {
  if (!distance) return std::nullopt;
  return clamp01(1.0f - *distance / 0.4f);
}

std::optional<float> decision_confidence(const speaker::MatchDecision& decision) {
  // The short-segment test comes first, so a short segment decided by the margin rule is still
  // scaled by its distance.
  if (decision.short_probe) {
    if (!decision.distance) return std::nullopt;
    // Runs from 0.25 at distance 0.4 or less down to 0.05 at 0.5 or more; 0.45 gives 0.15.
    return 0.25f - 0.2f * clamp01((*decision.distance - 0.4f) / 0.1f);
  }
  if (decision.match_rule == speaker::MatchRule::Margin) {
    if (!decision.margin) return std::nullopt;
    // Runs from 0.05 at margin 0.25 up to 0.25 at margin 0.75; 0.5 gives 0.15. The distance plays
    // no part.
    return 0.05f + 0.2f * clamp01((*decision.margin - 0.25f) * 2.0f);
  }
  return distance_confidence(decision.distance);
}

bool active_pick_stands(std::string_view pick_speaker, std::optional<float> pick_distance,
                        const std::optional<speaker::NearestSpeaker>& bank) {
  // An empty bank, as when the candidate pool is off, can refuse nothing.
  if (!bank || bank->speaker_id == pick_speaker) return true;
  if (bank->distance > kStrongBankDistance) return true;
  if (!margin_clears(bank->margin, kStrongBankMargin)) return true;
  if (!pick_distance) return true;
  // A tie keeps the pick. Against a bank voice at 0.30 with margin 0.2, a pick at 0.28 stands and
  // one at 0.32 falls.
  return *pick_distance <= bank->distance;
}

bool candidate_pool_enabled(settings::KnownSpeakerSuggestions setting) {
  return setting == settings::KnownSpeakerSuggestions::SuggestOnly ||
         setting == settings::KnownSpeakerSuggestions::AutoAdd;
}

settings::KnownSpeakerSuggestions known_speaker_suggestions(const AppState& state) {
  if (!state.settings) return settings::KnownSpeakerSuggestions::Off;
  return state.settings->snapshot()->known_speaker_suggestions;
}

SpeakerMatch tentative_candidate_from_distance(speaker::LiveSpeakerServices& speakers,
                                               std::string_view speaker_id,
                                               std::optional<std::string> label,
                                               std::optional<float> distance) {
  SpeakerMatch match;
  match.speaker_id = std::string(speaker_id);
  match.speaker_label = std::move(label);
  match.speaker_color = speakers.speaker_color(speaker_id);
  match.kind = SpeakerMatchKind::Tentative;
  match.confidence = distance_confidence(distance);
  return match;
}

// The label is looked up here, whereas tentative_candidate_from_distance takes it from its caller.
SpeakerMatch manual_match_for_speaker(speaker::LiveSpeakerServices& speakers,
                                      std::string_view speaker_id) {
  SpeakerMatch match;
  match.speaker_id = std::string(speaker_id);
  match.speaker_label = speakers.speaker_label(speaker_id);
  match.speaker_color = speakers.speaker_color(speaker_id);
  match.kind = SpeakerMatchKind::Manual;
  return match;
}

TentativeAnswer tentative_speaker(AppHandle& app, std::span<const float> embedding,
                                  std::string_view source,
                                  std::optional<std::string_view> active_speaker) {
  auto state = app.state();
  if (!state || !state->session) return NoAnswer{};
  auto meeting_id = session::active_meeting_id(*state->session);
  if (!meeting_id) return NoAnswer{};
  auto speakers = speaker::live_speaker_services_of(app);

  auto lock = tentative_lock_for_channel(*speakers, source, *meeting_id);
  const auto setting = known_speaker_suggestions(*state);
  if (lock.locked) return locked_answer(*speakers, lock, embedding);

  // Stays empty while the pool is off, which also turns off the refusal of an active pick, the
  // candidate-pool pick and the pool hold below.
  std::optional<speaker::NearestSpeaker> bank;
  if (candidate_pool_enabled(setting))
    bank = speakers->nearest_speaker(speaker::MatcherKind::Candidate, embedding);

  // The anchor pick: the in-meeting anchors of this source, at any time of the
  // meeting, decide unless the scoring already went by its margin rule.
  auto scored = speakers->score_speakers(speaker::MatcherKind::Active, embedding, false);
  // Scoring that yields no value becomes a default decision, so the later rules still get their
  // turn.
  speaker::MatchDecision anchored = scored ? *scored : speaker::MatchDecision{};
  if (anchored.match_rule != speaker::MatchRule::Margin)
    anchored =
        speakers->match_with_anchors(*meeting_id, source, std::numeric_limits<double>::infinity(),
                                     std::move(anchored), embedding, false);
  if (anchored.speaker_id) {
    if (active_pick_stands(*anchored.speaker_id, anchored.distance, bank))
      return pick(*speakers, *anchored.speaker_id, anchored.label, anchored.distance, "active");
    // The bank has a value here, because active_pick_stands returns true without one. A bank voice
    // strong enough to refuse a pick also clears the suggest gate (0.35 < 0.4, 0.12 > 0.05), so it
    // is returned below unless the cold start answers first. Changing those constants can break
    // that link.
    log::debug(kTarget,
               "tentative[{}]: active id={} refused — candidate id={} is stronger; "
               "falling through",
               source, speaker::short_id(*anchored.speaker_id),
               speaker::short_id(bank->speaker_id));
  }

  if (source == "microphone") {
    // Only a successful count of zero starts this rule; a failed count says nothing about the
    // references and skips it.
    auto with_refs = speakers->count_speakers_with_voice_refs();
    if (with_refs && *with_refs == 0) {
      auto user = speakers->fetch_user_speaker();
      if (user && *user)
        return pick(*speakers, (*user)->id, (*user)->label, std::nullopt, "cold-start-user");
    }
  }

  // The distance test is strict, so a pick made here has a confidence above zero.
  if (bank && bank->distance < kSuggestGateDistance &&
      margin_clears(bank->margin, kSuggestGateMargin))
    return pick(*speakers, bank->speaker_id, bank->label, bank->distance, "candidate-pool");

  // The exit bar (0.5) is looser than the suggest gate (0.4), so a name already shown does not
  // flicker when the distance drifts between them.
  if (active_speaker) {
    auto ranked = speakers->rank_cached_speakers(speaker::MatcherKind::Active, embedding);
    if (!ranked.empty() && ranked.front().speaker_id == *active_speaker &&
        ranked.front().distance < kHoldExitBar) {
      // This lookup only supplies the label; without an entry the speaker is held unlabelled.
      auto entry = speakers->nearest_cached_entry(speaker::MatcherKind::Active, *active_speaker);
      return tentative_hold(*speakers, source, *active_speaker, entry ? entry->label : std::nullopt,
                            ranked.front().distance, "bank");
    }
    // Second chance when the cached ranking puts someone else first or too far away: the bank
    // itself must name the active speaker.
    if (bank && bank->speaker_id == *active_speaker && bank->distance < kHoldExitBar &&
        margin_clears(bank->margin, kSuggestGateMargin))
      return tentative_hold(*speakers, source, *active_speaker, bank->label, bank->distance,
                            "pool");
  }

  if (bank)
    log::debug(kTarget,
               "tentative[{}]: candidate id={} d={:.4f} margin={} below suggest gate "
               "(d<{}, margin>={}) — no hint",
               source, speaker::short_id(bank->speaker_id), bank->distance,
               bank->margin ? fmt::format("{:.4f}", *bank->margin) : std::string("none"),
               kSuggestGateDistance, kSuggestGateMargin);
  return NoCandidate{};
}

} // namespace vorma::app::engine
