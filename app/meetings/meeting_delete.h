// Deleting a meeting row. The schema's cascades take what hangs off the row;
// what must outlive it is written in the same transaction: a tombstone for the
// calendar event of a scheduled calendar meeting (so the next poll does not
// bring it back), one for the outside reference of a meeting an outside
// client scheduled, and the meeting's frozen insight statistics.
//
//   if (auto deleted = delete_meeting(pool, id); !deleted) return deleted;
//
// The meeting's files and the change broadcast are the caller's.
#pragma once

#include <string_view>

#include "app/insights/insight_rollups.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::meetings {

// Removes the meeting row in one transaction on the writer. A missing row is
// no error (and leaves no tombstone and no rollup). Failures, after which
// nothing of the deletion remains: "Failed to begin delete_meeting
// transaction: {}", "Failed to tombstone scheduled meeting: {}", "Failed to
// delete meeting {id}: {}", the sync-key clean-up's and the calendar
// tombstone's texts, "Failed to commit delete_meeting transaction: {}".
// Refuses nothing: callers that must spare a live meeting check first.
Status delete_meeting(database::DbPool& pool, std::string_view meeting_id,
                      const insights::ConferencingLabel& label = {});

// Records that the user deleted this calendar event's meeting; an existing
// tombstone keeps its time. Failure: "Failed to insert calendar event
// tombstone: {}".
Status insert_calendar_event_tombstone(database::Connection& conn, std::string_view calendar_source,
                                       std::string_view calendar_connection_id,
                                       std::string_view calendar_id,
                                       std::string_view calendar_event_id, double deleted_at);

// On the caller's transaction: deletes the meeting's "phone_ended_here:" and
// "import_recorded_at:" keys; missing keys are no error. Failures: "Failed to
// forget {id} ended here: {}", then the import key's own text.
Status clear_meeting_sync_markers(database::Connection& conn, std::string_view meeting_id);

} // namespace vorma::app::meetings
