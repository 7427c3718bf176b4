/*
 * Handles speaker choices made on lines of a running recording, from the tap to the final
 * reassignment. A tap stores the session time, record_live_pick consumes it to date the pick, and
 * emit_provisional_pick shows the choice in the windows. live_pick_stop then makes the stored
 * change and either spawns the follow-up events or, if a newer choice won, announces what the row
 * now holds. Taps, picks and recent lines share the live_picks lock, while session times come from
 * under the session's own lock.
 */
#include "app/speaker/commands/live_pick.h"

#include <cmath>
#include <utility>
#include <vector>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/speaker/commands/reassign.h"
#include "app/speaker/matcher_scoring.h"
#include "app/speaker/store/speakers.h"
#include "app/transcript/segments.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::commands {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::commands::live_pick";
// One tick is 100 nanoseconds, so 25,000,000 ticks make 2.5 seconds.
constexpr double kTicksPerSecond = 1e7;

// Both keys are present in every payload, with an empty array for the side that has no change. The
// result of the emit is dropped, so callers don't learn of a failed delivery.
void emit_batch_assigned(AppHandle& app, OrderedJson assignments,
                         const std::vector<std::string>& unassignments) {
  OrderedJson payload = OrderedJson::object();
  payload["assignments"] = std::move(assignments);
  payload["unassignments"] = unassignments;
  (void)database::emit_to_windows(app, "speaker:batch_assigned", payload);
}

// The stored line's own attribution: its kind text and flag as stored, its
// runner-up as an object.
OrderedJson stored_assignment(database::DbPool& pool, const transcript::Segment& line) {
  // Read without a check, so the caller must have ruled out a line without a speaker, as
  // resync_line_assignment does.
  const std::string& speaker_id = *line.speaker_id;
  const SegmentAssignment assignment{.segment_id = line.id,
                                     .speaker_id = speaker_id,
                                     .speaker_label = store::speaker_label(pool, speaker_id),
                                     .kind = AssignmentKind::Manual,
                                     .confidence = line.confidence,
                                     .rule = std::nullopt};
  OrderedJson json = assignment_payload(assignment, store::speaker_color(pool, speaker_id));
  // The struct needs a kind, so it was given Manual as a filler; these two keys then take the
  // row's own values, whatever the payload builder wrote for them.
  json["assignmentKind"] = optional_json(line.assignment_kind);
  json["manualAssignment"] = line.manual_assignment;
  // Read from the row itself: the segment record drops a runner-up stored
  // without its margin, which is still announced, with a null margin.
  if (auto stored = store::segment_runner_up(pool, line.id)) {
    OrderedJson runner_up = OrderedJson::object();
    runner_up["speakerId"] = stored->speaker_id;
    runner_up["speakerLabel"] = optional_json(store::speaker_label(pool, stored->speaker_id));
    runner_up["margin"] = stored->margin ? transcript::single_precision_json(*stored->margin)
                                         : OrderedJson(nullptr);
    json["runnerUp"] = std::move(runner_up);
  }
  return json;
}

} // namespace

std::optional<double> live_session_clock(AppState& state) {
  return live_session_clock(state, unbiased_interrupt_time());
}

std::optional<double> live_session_clock(AppState& state, std::uint64_t now_ticks) {
  if (!state.session) return std::nullopt;
  // The lock is held until the return, so the meeting id, start stamp and offset all belong to the
  // same session.
  auto session = state.session->lock_session();
  if (!session->meeting_id) return std::nullopt;
  // A reading before the start (another clock domain, a restored stamp) counts as the start.
  const std::uint64_t elapsed =
      now_ticks > session->start_stamp ? now_ticks - session->start_stamp : 0;
  // With a start stamp of 50,000,000, a reading of 75,000,000 and an offset of 60, the clock is
  // 2.5 + 60 = 62.5 seconds. A reading of 40,000,000 gives 60, where the unsigned subtraction
  // would have wrapped to a huge value.
  return static_cast<double>(elapsed) / kTicksPerSecond + session->meeting_offset;
}

// Searches every source's queue in turn and returns a copy, which stays valid after the lock is
// released. Callers hold the live_picks lock during the search, since the queues are shared.
std::optional<RecentLine>
find_recent_line(const std::map<std::string, std::deque<RecentLine>, std::less<>>& recent_lines,
                 std::string_view segment_id) {
  for (const auto& [source, lines] : recent_lines)
    for (const RecentLine& line : lines)
      if (line.segment_id == segment_id) return line;
  return std::nullopt;
}

// A pick takes the time of its tap if there was one, and otherwise the time passed in. A line
// tapped at 40.0 and picked at 43.5 is recorded at 40.0 and is pickable even if it has since left
// the recent lines; without the tap it is recorded at 43.5 and is pickable only if a recent line
// says so.
void record_live_pick(AppState& state, std::string_view segment_id, std::string_view speaker_id,
                      double now) {
  auto held = state.live_picks->lock();
  const auto recent = find_recent_line(held->recent_lines, segment_id);
  const bool recently_pickable = recent && recent->pickable;
  std::optional<double> tapped_at;
  if (auto tap = held->taps.find(segment_id); tap != held->taps.end()) {
    tapped_at = tap->second;
    // The tap is used up here, so a later pick of the same line can't inherit its time. The value
    // is copied out first because erasing invalidates the iterator.
    held->taps.erase(tap);
  }
  // A second pick of the same line replaces the first entirely, its time and pickable flag
  // included.
  held->picks.insert_or_assign(std::string(segment_id),
                               LivePick{.pickable = tapped_at.has_value() || recently_pickable,
                                        .at = tapped_at.value_or(now),
                                        .speaker_id = std::string(speaker_id)});
}

// Announces the choice from the arguments, reading only the speaker's label and color from the
// database and writing nothing. The confidence is left empty because no score stands behind a
// manual choice.
void emit_provisional_pick(AppHandle& app, database::DbPool& pool, std::string_view segment_id,
                           std::string_view speaker_id) {
  const SegmentAssignment assignment{.segment_id = std::string(segment_id),
                                     .speaker_id = std::string(speaker_id),
                                     .speaker_label = store::speaker_label(pool, speaker_id),
                                     .kind = AssignmentKind::Manual,
                                     .confidence = std::nullopt,
                                     .rule = std::nullopt};
  OrderedJson assignments = OrderedJson::array();
  assignments.push_back(assignment_payload(assignment, store::speaker_color(pool, speaker_id)));
  emit_batch_assigned(app, std::move(assignments), {});
}

void resync_line_assignment(AppHandle& app, database::DbPool& pool, std::string_view segment_id) {
  auto line = transcript::fetch_segment(pool, segment_id);
  // A failed read and a missing row are treated alike: nothing is sent, and the windows keep what
  // they show.
  if (!line || !*line) return;
  if (!(*line)->speaker_id) {
    emit_batch_assigned(app, OrderedJson::array(), {std::string(segment_id)});
    return;
  }
  OrderedJson assignments = OrderedJson::array();
  assignments.push_back(stored_assignment(pool, **line));
  emit_batch_assigned(app, std::move(assignments), {});
}

// The follow-up task may run after this function has returned, so it owns copies of both ids and
// the outcome. The app is captured by reference and must outlive the task.
void live_pick_stop(AppHandle& app, const std::shared_ptr<AppState>& state,
                    std::string_view segment_id, std::string_view speaker_id,
                    const store::ReassignGuard& guard) {
  const ReassignContext context = build_reassign_context(app);
  auto outcome = reassign_blocking(context, segment_id, speaker_id, guard);
  if (!outcome) {
    // A newer manual choice won: the provisional assignment on screen goes.
    if (outcome.error().message == store::kStalePickAbort) {
      // The winning choice isn't known here, so the row is read again and announced, either with
      // its speaker or as unassigned.
      if (state && state->db) resync_line_assignment(app, *state->db, segment_id);
      return;
    }
    log::error(kTarget, "live pick: reassignment failed (segment={}): {}", segment_id,
               outcome.error().message);
    return;
  }
  // The stop goes on; the move's events follow from a task of their own.
  app.runtime().spawn(
      [&app, segment = std::string(segment_id), speaker = std::string(speaker_id),
       done = std::move(*outcome)] { apply_reassignment(app, segment, speaker, done); });
}

CommandResult db_note_segment_tap_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.arg<std::string>("segmentId"));
  auto state = call.app().state();
  if (!state) return OrderedJson();
  // The clock is read before live_picks is locked, so the session lock has been released by then
  // and the two are not held together here.
  const auto now = live_session_clock(*state);
  if (!now) return OrderedJson();
  auto held = state->live_picks->lock();
  const auto recent = find_recent_line(held->recent_lines, segment_id);
  // Only a line that is pickable now keeps its tap. Otherwise an earlier tap is removed too, so
  // that record_live_pick can't date a pick by it or take it as proof that the line was pickable.
  if (recent && recent->pickable)
    held->taps.insert_or_assign(segment_id, *now);
  else
    held->taps.erase(segment_id);
  return OrderedJson();
}

} // namespace vorma::app::speaker::commands
