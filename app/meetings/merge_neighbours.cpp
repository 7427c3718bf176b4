/*
 * Looks up the nearest ended meeting before or after a given one and passes the two to a callback
 * that merges them. Both directions share one lookup and one merge routine, steered by a Direction
 * value that the public functions fill in. The merge checks the given meeting, finds its neighbour
 * under the writer lock, lets go of the lock and then calls the callback with the pool. Failures
 * come back as values, and the callback is not reached until both meetings are known.
 */
#include "app/meetings/merge_neighbours.h"

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/meetings/meeting_reads.h"

namespace vorma::app::meetings {
namespace {

enum class Direction { Next, Previous };

// Reads the start of the given meeting, then takes the closest row on the chosen side of it. For
// starts of 100, 200 and 300, asking for Previous from 300 selects `< 300` in descending order and
// gets 200; ascending order would give 100.
Result<std::optional<Meeting>>
find_ended_neighbour(database::Connection& conn, std::string_view meeting_id, Direction direction) {
  const bool next = direction == Direction::Next;
  double started_at = 0;
  {
    auto fetch_failed = [&](const std::string& error) {
      return fail("Failed to fetch startedAt for {}: {}", meeting_id, error);
    };
    auto stmt = conn.prepare_cached("SELECT startedAt FROM meeting WHERE id = ?1");
    if (!stmt) return fetch_failed(stmt.error().message);
    if (auto bound = stmt->bind_all(meeting_id); !bound) return fetch_failed(bound.error().message);
    auto row = stmt->step();
    if (!row) return fetch_failed(row.error().message);
    // An unknown id gives an empty answer, the same as having no neighbour. run_merge can tell the
    // two apart because it fetches the meeting first.
    if (!*row) return std::optional<Meeting>();
    auto value = stmt->get<double>(0);
    if (!value) return fetch_failed(value.error().message);
    started_at = *value;
  }

  // Two fixed statements: the comparison and the order differ by direction.
  const std::string sql = fmt::format(
      "SELECT {} FROM meeting WHERE startedAt {} ?1 AND state = 'ended' AND contentKind = "
      "'meeting' AND id != ?2 ORDER BY startedAt {} LIMIT 1",
      kMeetingColumns, next ? ">" : "<", next ? "ASC" : "DESC");
  auto stmt = conn.prepare_cached(sql);
  if (!stmt)
    return fail("Failed to prepare find_{}_ended_meeting: {}", next ? "next" : "previous",
                stmt.error().message);
  auto find_failed = [&](const std::string& error) {
    return fail("Failed to find {} meeting for {}: {}", next ? "next" : "previous", meeting_id,
                error);
  };
  if (auto bound = stmt->bind_all(started_at, meeting_id); !bound)
    return find_failed(bound.error().message);
  auto row = stmt->step();
  if (!row) return find_failed(row.error().message);
  if (!*row) return std::optional<Meeting>();
  auto meeting = meeting_from_row(*stmt);
  if (!meeting) return find_failed(meeting.error().message);
  return std::optional<Meeting>(std::move(*meeting));
}

Result<MergePair> run_merge(database::DbPool& pool, std::string_view meeting_id,
                            Direction direction, const AbsorbMeeting& absorb) {
  VORMA_ASSIGN_OR_RETURN(auto fetched, fetch_meeting(pool, meeting_id));
  if (!fetched) return fail("Meeting {} not found", meeting_id);
  const Meeting& meeting = *fetched;
  if (meeting.state != "ended")
    return fail("Cannot merge a meeting in state '{}' \u2014 only ended meetings can be merged",
                meeting.state);

  // Declared outside the block so that it outlives the writer, which is held just for the lookup.
  // The writer has to be released before absorb runs, because absorb gets the pool and opens its
  // own transaction.
  std::optional<Meeting> neighbour;
  {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
    VORMA_ASSIGN_OR_RETURN(auto found,
                           find_ended_neighbour(writer.connection(), meeting_id, direction));
    neighbour = std::move(found);
  }
  if (!neighbour)
    return fail(direction == Direction::Next ? "No later ended meeting to merge with"
                                             : "No earlier ended meeting to merge with");

  // Time order decides which meeting survives. When b at 200 is merged with the previous a at 100,
  // a is the primary and the given id b is the one absorbed.
  const Meeting& earlier = direction == Direction::Next ? meeting : *neighbour;
  const Meeting& later = direction == Direction::Next ? *neighbour : meeting;
  VORMA_TRY(absorb(pool, earlier.id, later.id));
  // Built from the copies read before the absorb, so the pair still has the id and start of the
  // meeting that was absorbed.
  return MergePair{earlier.id, later.id, earlier.started_at, later.started_at};
}

} // namespace

Result<std::optional<Meeting>> find_next_ended_meeting(database::Connection& conn,
                                                       std::string_view meeting_id) {
  return find_ended_neighbour(conn, meeting_id, Direction::Next);
}

Result<std::optional<Meeting>> find_previous_ended_meeting(database::Connection& conn,
                                                           std::string_view meeting_id) {
  return find_ended_neighbour(conn, meeting_id, Direction::Previous);
}

Result<MergePair> run_merge_with_next(database::DbPool& pool, std::string_view meeting_id,
                                      const AbsorbMeeting& absorb) {
  return run_merge(pool, meeting_id, Direction::Next, absorb);
}

Result<MergePair> run_merge_into_previous(database::DbPool& pool, std::string_view meeting_id,
                                          const AbsorbMeeting& absorb) {
  return run_merge(pool, meeting_id, Direction::Previous, absorb);
}

} // namespace vorma::app::meetings
