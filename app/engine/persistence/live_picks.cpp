/*
 * Carries a speaker pick made on a live line through to the line that is finally stored. Partial
 * and pending lines go through follow_live_line, which records them as recent, hands over a
 * deferred pick and reads the pick to show. Committed lines go through take_committed_pick, which
 * removes the pick and decides whether it applies, moves or is parked. Both stages share the
 * locked LivePickState, and the lock is released before the speaker services are asked for a label
 * or colour.
 */
#include "app/engine/persistence/live_picks.h"

#include <cmath>
#include <optional>

#include "app/engine/persistence/line_text.h"
#include "app/speaker/live_speaker_services.h"

namespace vorma::app::engine {
namespace {

using vorma::engine::CommittedUtterance;
using vorma::engine::UtteranceState;

// The bound is strict: starts of 7.0 and 7.0009 match, 5.0 and 5.01 do not.
bool times_match(double a, double b) { return std::abs(a - b) < kLinePickTimeTolerance; }

template <class Map, class Key>
std::optional<typename Map::mapped_type> take(Map& map, const Key& key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  // The value is moved out first, because erase destroys the node it lives in.
  auto value = std::move(it->second);
  map.erase(it);
  return value;
}

// The committed stage, in one hold. Answers the outcome, or the pick to
// apply to the line (outside the lock).
std::variant<LivePickOutcome, speaker::LivePick>
take_committed_pick(speaker::LivePickState& table, const CommittedUtterance& line) {
  auto held = table.lock();
  // Both entries go before anything is decided, so no branch below leaves them behind for a
  // finished line.
  const std::optional<double> line_time = take(held->tentative_times, line.id);
  std::optional<speaker::LivePick> pick = take(held->picks, line.id);
  if (!pick) return LivePickOutcome{PickNone{}};
  // The pick stays with its own line if it is not pickable, if no tentative time is known, or if
  // the line starts after the pick's moment. A pick at 4.0 on a line starting at 5.0 is applied;
  // one at 5.0 goes on to the move below.
  if (!pick->pickable || !line_time || *line_time > pick->at) return *pick;

  // A pickable pick follows its moment: to the line of this source that starts there.
  if (auto recent = held->recent_lines.find(line.source); recent != held->recent_lines.end()) {
    for (const auto& other : recent->second) {
      // Compares with the tentative time taken above, not line.start_time. The line's own id is
      // skipped because it may be among the recent lines itself.
      if (other.segment_id == line.id || !times_match(other.start_time, *line_time)) continue;
      // A pick already on that line stays.
      auto [stored, inserted] = held->picks.try_emplace(other.segment_id, *pick);
      // Names the speaker actually stored, which is the earlier pick's when try_emplace inserted
      // nothing.
      return LivePickOutcome{PickMoved{other.segment_id, stored->second.speaker_id}};
    }
  }
  // One slot per source: a later parked pick replaces an earlier one.
  held->deferred_picks[line.source] =
      speaker::DeferredPick{pick->pickable, pick->at, pick->speaker_id, line.id, *line_time};
  return LivePickOutcome{PickParked{}};
}

// A line withdrawn with blank text leaves nothing behind.
void forget_line(speaker::LivePickState& table, const std::string& id) {
  auto held = table.lock();
  take(held->picks, id);
  take(held->tentative_times, id);
  take(held->taps, id);
}

// The live stages: the recent lines and a deferred pick in one hold, the pick
// to show in another.
std::optional<speaker::LivePick> follow_live_line(speaker::LivePickState& table,
                                                  const CommittedUtterance& line) {
  const bool partial = line.state == UtteranceState::Partial;
  {
    auto held = table.lock();
    auto& recent = held->recent_lines[line.source];
    // Only the newest entry is compared, so repeated updates of one line change its flag and keep
    // the start time first recorded.
    if (!recent.empty() && recent.back().segment_id == line.id) {
      recent.back().pickable = partial;
    } else {
      recent.push_back({line.id, line.start_time, partial});
      if (recent.size() > kRecentLinesPerSource) recent.pop_front();
    }
    if (partial) {
      auto deferred = held->deferred_picks.find(line.source);
      // The id check keeps a pick from returning to the line it was parked from.
      if (deferred != held->deferred_picks.end() && deferred->second.segment_id != line.id &&
          times_match(deferred->second.line_start, line.start_time)) {
        speaker::DeferredPick taken = std::move(deferred->second);
        held->deferred_picks.erase(deferred);
        // A pick already on this line wins; the deferred one has left its slot either way.
        held->picks.try_emplace(
            line.id, speaker::LivePick{taken.pickable, taken.at, std::move(taken.speaker_id)});
      }
    }
  }
  auto held = table.lock();
  auto pick = held->picks.find(line.id);
  if (pick == held->picks.end()) return std::nullopt;
  // Returns a copy, so the caller can use it after the lock is gone. The entry stays for the
  // commit.
  return pick->second;
}

} // namespace

vorma::engine::SpeakerMatch manual_speaker(speaker::LiveSpeakerServices& speakers,
                                           std::string_view speaker_id) {
  vorma::engine::SpeakerMatch match;
  match.speaker_id = std::string(speaker_id);
  match.speaker_label = speakers.speaker_label(speaker_id);
  match.speaker_color = speakers.speaker_color(speaker_id);
  match.kind = vorma::engine::SpeakerMatchKind::Manual;
  return match;
}

LivePickOutcome track_live_picks(speaker::LivePickState& table,
                                 speaker::LiveSpeakerServices& speakers, CommittedUtterance& line) {
  if (line.state == UtteranceState::Committed) {
    // Tested before the pick is taken, so a blank line neither moves nor parks its pick.
    if (is_blank_line(line.text)) {
      forget_line(table, line.id);
      return PickNone{};
    }
    auto taken = take_committed_pick(table, line);
    if (auto* outcome = std::get_if<LivePickOutcome>(&taken)) return std::move(*outcome);
    const auto& pick = std::get<speaker::LivePick>(taken);
    line.speaker = manual_speaker(speakers, pick.speaker_id);
    return PickApplied{pick.speaker_id};
  }
  if (auto pick = follow_live_line(table, line))
    line.speaker = manual_speaker(speakers, pick->speaker_id);
  return PickNone{};
}

void settle_live_pick(AppHandle& app, const LivePickOutcome& outcome, std::string_view segment_id) {
  if (std::holds_alternative<PickNone>(outcome)) return;
  auto speakers = speaker::live_speaker_services_of(app);
  if (const auto* applied = std::get_if<PickApplied>(&outcome)) {
    speakers->live_pick_stop(app, segment_id, applied->speaker_id);
  } else if (const auto* moved = std::get_if<PickMoved>(&outcome)) {
    speakers->announce_segment_attribution(app, segment_id);
    speakers->announce_live_pick(app, moved->target_id, moved->speaker_id);
  } else {
    speakers->announce_segment_attribution(app, segment_id);
  }
}

} // namespace vorma::app::engine
