// The rules the live line's speaker hint and the committed line's attribution
// share: how a source maps to its channel, what a channel lock says, how sure
// a distance or a matcher decision is, when a voice-bank candidate overrules
// a pick, and the speaker records of a tentative or a manual pick.
//
//   auto lock = tentative_lock_for_channel(speakers, "microphone", meeting_id);
//   if (!active_pick_stands(pick_id, pick_distance, bank)) ...   // the bank is stronger
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_basics.h"
#include "app/speaker/live_speaker_services.h"
#include "vorma-engine/lane/utterance.h"

namespace vorma::app {
struct AppState;
}

namespace vorma::app::engine {

// The bank's nearest speaker is proposed only below this distance...
inline constexpr float kSuggestGateDistance = 0.4f;
// ...and only with at least this margin over its runner-up (or none).
inline constexpr float kSuggestGateMargin = 0.05f;
// A speaker already shown is held while its distance stays below this.
inline constexpr float kHoldExitBar = 0.5f;
// A bank candidate this close, with this margin, overrules a weaker pick.
inline constexpr float kStrongBankDistance = 0.35f;
inline constexpr float kStrongBankMargin = 0.12f;

// "mic" for "microphone", "system" for "system"; none for any other source.
std::optional<std::string_view> channel_of_source(std::string_view source);

struct ChannelLock {
  bool locked = false;
  std::vector<std::string> speakers; // the channel's roster, when locked
};

// Whether the meeting's channel of `source` is locked and, when it is, who is
// on it. Read failures count as not locked, or as an empty roster.
ChannelLock tentative_lock_for_channel(speaker::LiveSpeakerServices& speakers,
                                       std::string_view source, std::string_view meeting_id);

// clamp(1 − d / 0.4, 0, 1); none without a distance.
std::optional<float> distance_confidence(std::optional<float> distance);

// How sure a matcher decision is: the short-segment rule's scale, the margin
// rule's scale, else the distance's.
std::optional<float> decision_confidence(const speaker::MatchDecision& decision);

// A pick stands unless the bank names someone else, close (≤ 0.35) and clear
// (margin ≥ 0.12 or no runner-up), and closer than the pick's own distance.
bool active_pick_stands(std::string_view pick_speaker, std::optional<float> pick_distance,
                        const std::optional<speaker::NearestSpeaker>& bank);

// Whether the setting turns on the candidate pool ("suggestOnly", "autoAdd").
bool candidate_pool_enabled(settings::KnownSpeakerSuggestions setting);

// The setting in the current snapshot; "off" while no settings store exists.
settings::KnownSpeakerSuggestions known_speaker_suggestions(const AppState& state);

// A pick of kind "tentative" with the speaker's colour and, with a distance,
// its confidence; no runner-up, no rule.
vorma::engine::SpeakerMatch
tentative_candidate_from_distance(speaker::LiveSpeakerServices& speakers,
                                  std::string_view speaker_id, std::optional<std::string> label,
                                  std::optional<float> distance);

// The user's own choice of speaker: kind "manual", label and colour, nothing else.
vorma::engine::SpeakerMatch manual_match_for_speaker(speaker::LiveSpeakerServices& speakers,
                                                     std::string_view speaker_id);

} // namespace vorma::app::engine
