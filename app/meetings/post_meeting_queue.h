// The post-meeting bookkeeping of ended meetings: `meeting_post_waiting` lists
// meetings whose summary, title and other follow-up work is still owed (read
// again at each launch), `sync_ready` lists meetings whose work is done and
// that may travel to other devices at once.
//
//   if (auto s = queue_post_meeting_work(tx.connection(), id, now_seconds()); !s) return s;
//   auto waiting = read_waiting_meetings(pool);   // at launch, to queue again
//   if (auto s = mark_ready(pool, id); !s) log::warn(...);
//
// Every write tests, in the same statement, that the meeting is 'ended', so a
// meeting resumed meanwhile is neither queued, marked ready nor dequeued.
// Nothing here logs or emits events.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::meetings {

// On the caller's transaction: queues an ended meeting at `queued_at`; a
// missing or not-ended meeting is skipped and a queued one keeps its first
// time, neither an error. Failure: "Failed to queue post-meeting work for {id}: {}".
Status queue_post_meeting_work(database::Connection& conn, std::string_view meeting_id,
                               double queued_at);

// The waiting meetings that still exist and are 'ended', oldest queuedAt
// first, ties by id. Takes the writer. Failure: "Failed to read waiting meetings: {}".
Result<std::vector<std::string>> read_waiting_meetings(database::DbPool& db);

// In one transaction: records the meeting as ready to sync (a first mark
// stays) and dequeues it, both only while it is 'ended'. Failure: "Failed to
// mark meeting {id} ready to sync: {}".
Status mark_ready(database::DbPool& db, std::string_view meeting_id);

} // namespace vorma::app::meetings
