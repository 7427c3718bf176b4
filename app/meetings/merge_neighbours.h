// The database half of merging two ended meetings that were one conversation:
// check the meeting, find its ended neighbour in time, and hand the pair to
// the transcript store's absorb, always with the earlier meeting absorbing the
// later one.
//
//   // its error e.g. "No later ended meeting ..."
//   VORMA_ASSIGN_OR_RETURN(auto pair, run_merge_with_next(pool, id, absorb));
//   // pair.primaryId remains; pair.secondaryId is gone
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/meetings/meeting.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::meetings {

// The merged pair: the earlier meeting remains, the later is absorbed.
struct MergePair {
  std::string primary_id;
  std::string secondary_id;
  double primary_started_at = 0;
  double secondary_started_at = 0;

  bool operator==(const MergePair&) const = default;
};

// Merges `secondary` into `primary` in one transaction of its own; gives the
// text the caller reports unchanged.
using AbsorbMeeting = std::function<Status(database::DbPool& pool, std::string_view primary,
                                           std::string_view secondary)>;

// The first ended meeting (content kind 'meeting') that starts strictly after
// the given one; nothing when the meeting or such a neighbour does not exist.
// Failures: "Failed to fetch startedAt for {id}: {}", "Failed to prepare
// find_next_ended_meeting: {}", "Failed to find next meeting for {id}: {}".
Result<std::optional<Meeting>> find_next_ended_meeting(database::Connection& conn,
                                                       std::string_view meeting_id);
// The same before it: "Failed to prepare find_previous_ended_meeting: {}",
// "Failed to find previous meeting for {id}: {}".
Result<std::optional<Meeting>> find_previous_ended_meeting(database::Connection& conn,
                                                           std::string_view meeting_id);

// Merges the ended meeting with the next ended one, keeping the given id.
// Failures: the reads' texts, "Meeting {id} not found", "Cannot merge a
// meeting in state '{state}' — only ended meetings can be merged", "No later
// ended meeting to merge with", the absorb's text.
Result<MergePair> run_merge_with_next(database::DbPool& pool, std::string_view meeting_id,
                                      const AbsorbMeeting& absorb);
// Merges the ended meeting into the previous ended one, keeping that one's
// id. "No earlier ended meeting to merge with" when there is none.
Result<MergePair> run_merge_into_previous(database::DbPool& pool, std::string_view meeting_id,
                                          const AbsorbMeeting& absorb);

} // namespace vorma::app::meetings
