// Where the user's live picks meet the lines they name: segment dispatch
// keeps the live-pick store's recent lines in step with each utterance, shows
// a pick on its live line, gives the committed line the picked speaker, moves
// a pickable pick to the line of the same source that starts at the same
// moment (or defers it to a later one), and after the store settles the pick
// with the speaker services.
//
//   LivePickOutcome outcome = track_live_picks(*state->live_picks, *speakers, line);
//   ...store the line...
//   settle_live_pick(app, outcome, line.id);
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "app/speaker/live_pick.h"
#include "vorma-engine/lane/utterance.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::speaker {
class LiveSpeakerServices;
}

namespace vorma::app::engine {

// Two start times match when they differ by less than this (seconds).
inline constexpr double kLinePickTimeTolerance = 0.001;
// The recent lines kept per source.
inline constexpr std::size_t kRecentLinesPerSource = 8;

struct PickNone {
  bool operator==(const PickNone&) const = default;
};
// The committed line took the pick.
struct PickApplied {
  std::string speaker_id;
  bool operator==(const PickApplied&) const = default;
};
// The pick now belongs to another recent line.
struct PickMoved {
  std::string target_id;
  std::string speaker_id;
  bool operator==(const PickMoved&) const = default;
};
// The pick waits for a later line of the same source.
struct PickParked {
  bool operator==(const PickParked&) const = default;
};
using LivePickOutcome = std::variant<PickNone, PickApplied, PickMoved, PickParked>;

// The bookkeeping for one utterance (its times already on the meeting's time
// line). May write the picked speaker, kind "manual", into `line`. Takes the
// table's lock in short holds; the speaker services are asked outside it.
LivePickOutcome track_live_picks(speaker::LivePickState& table,
                                 speaker::LiveSpeakerServices& speakers,
                                 vorma::engine::CommittedUtterance& line);

// Settles the outcome for the stored (or dropped) committed line `segment_id`
// through the registered speaker services, which log their own failures.
void settle_live_pick(AppHandle& app, const LivePickOutcome& outcome, std::string_view segment_id);

// The speaker a pick gives a line: label and colour from the speaker
// services, kind "manual", no confidence, runner-up or rule.
vorma::engine::SpeakerMatch manual_speaker(speaker::LiveSpeakerServices& speakers,
                                           std::string_view speaker_id);

} // namespace vorma::app::engine
