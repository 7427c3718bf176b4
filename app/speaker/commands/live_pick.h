// The user's speaker picks for lines of a running recording: a tap when the
// speaker palette opens, a pick held until the engine host stores its line
// (shown at once as provisional), and the deferred picks applied at the stop
// without overriding a newer manual choice.
//
//   if (auto now = live_session_clock(*state)) record_live_pick(*state, id, who, *now);
//   live_pick_stop(app, state, id, who, store::NotClaimedByOther{id, who});
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command_result.h"
#include "app/speaker/live_pick.h"
#include "app/speaker/store/reassignment.h"

namespace vorma::app {
class AppHandle;
class CommandContext;
struct AppState;
} // namespace vorma::app
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker::commands {

// The running session's position in meeting seconds (monotonic time since
// its start plus its offset in a resumed meeting); nothing without a session.
std::optional<double> live_session_clock(AppState& state);
// The same at the interrupt-time reading `now_ticks` (100 ns units).
std::optional<double> live_session_clock(AppState& state, std::uint64_t now_ticks);

// The recent line `segment_id` of any source, copied; nothing when none.
std::optional<RecentLine>
find_recent_line(const std::map<std::string, std::deque<RecentLine>, std::less<>>& recent_lines,
                 std::string_view segment_id);

// Under the live-pick lock: the pick replaces any earlier one of the line,
// pickable when the line was tapped (at the tap's time) or is a recent
// pickable line (at `now`).
void record_live_pick(AppState& state, std::string_view segment_id, std::string_view speaker_id,
                      double now);

// Blocking: one provisional manual `speaker:batch_assigned`; writes nothing.
void emit_provisional_pick(AppHandle& app, database::DbPool& pool, std::string_view segment_id,
                           std::string_view speaker_id);

// Blocking, on the stopping thread: applies one deferred pick with `guard`;
// a refused guard re-announces the stored line, a failure is logged, a move
// is announced by a task of its own.
void live_pick_stop(AppHandle& app, const std::shared_ptr<AppState>& state,
                    std::string_view segment_id, std::string_view speaker_id,
                    const store::ReassignGuard& guard);

// Blocking: `speaker:batch_assigned` with the stored line as it stands (its
// speaker with runner-up, or in `unassignments`); nothing for a missing line
// or a failed read.
void resync_line_assignment(AppHandle& app, database::DbPool& pool, std::string_view segment_id);

// `segmentId`: null; remembers when a pickable recent line was tapped.
CommandResult db_note_segment_tap_command(CommandContext& call);

} // namespace vorma::app::speaker::commands
