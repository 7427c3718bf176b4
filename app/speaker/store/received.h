// The store's reads of meetings and lines received from other devices, and
// the step that turns a received meeting's suggested person into a roster
// entry. Copied-line checks fail closed: a line that cannot be read counts
// as copied, so it never becomes a voice reference.
//
//   if (is_segment_copied(pool, segment_id)) return fail("...");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/speaker/live_roster.h"
#include "app/speaker/matcher_scoring.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::database {
class DbPool;
class Connection;
} // namespace vorma::app::database

namespace vorma::app::speaker {
struct SeriesRow;
}

namespace vorma::app::speaker::store {

// On a reader. Failure: "Failed to read copy record for {}: {}".
Result<bool> is_meeting_copied(database::DbPool& pool, std::string_view meeting_id);

// On the writer: the line's `copied` flag; a missing line or a failed read is true.
bool is_segment_copied(database::DbPool& pool, std::string_view segment_id);

// On a reader: `hintLocked` (0 without a copy record). Failure: "Failed to
// read hint locks for {}: {}".
Result<std::int64_t> hint_locks_for_meeting(database::DbPool& pool, std::string_view meeting_id);

// On a reader: ended meetings of kind 'meeting' started at or after `since`,
// recorded on another device or copied, newest first. Failures: "Failed to
// prepare received meetings: {}", "Failed to read received meetings: {}".
Result<std::vector<std::string>> received_meeting_ids(database::DbPool& pool, double since);
Result<std::vector<std::string>> received_meeting_ids(database::Connection& conn, double since);

// A series row as a "maybe" roster entry with the speaker's current label
// and colour (read on `conn`); a meeting that is gone starts at 0. Failure:
// "Failed to fetch meeting {}: {}" (the meeting's start cannot be read).
Result<RosterEntry> resolve_received_row(database::Connection& conn, std::string_view meeting_id,
                                         const SeriesRow& row);

// On the writer: marks `bit` (1 mic, 2 system) settled and, when `locked`,
// locked by its hint. Failure: "Failed to record lock hint for {}: {}".
Status mark_lock_hint_applied(database::DbPool& pool, std::string_view meeting_id, std::uint8_t bit,
                              bool locked);

// Applies the pending lock hints of a received meeting once the local roster
// agrees (mic: the user's own speaker alone; system: its one speaker has a
// line there), locking each such channel with `channel_lock_sweep`; one batch
// per channel locked, in the order mic, system. Not a received meeting: none.
// Failures: "Failed to read lock hint for {}: {}", "Failed to read line owner
// for {}: {}", and the lock, roster, user and sweep texts.
Result<std::vector<AssignmentBatch>> apply_copied_lock_hints(AppHandle& app,
                                                             std::string_view meeting_id);

} // namespace vorma::app::speaker::store
