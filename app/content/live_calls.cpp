/*
 * Reads a meeting's live call and the meeting's own start and state, each with one cached query by
 * id. Both functions lock the pool's writer, bind, step once and copy the columns into a struct,
 * so the result does not depend on the statement afterwards. A missing row is a success with an
 * empty optional, and any failing step returns an error naming the meeting.
 */
#include "app/content/live_calls.h"

#include <utility>

#include "app/database/connection.h"
#include "app/database/pool.h"

namespace vorma::app::content {
namespace {

// The statement must already stand on a row, and its columns must come in the order of the select
// in fetch_live_call.
Result<LiveCall> live_call_from_row(const database::Statement& stmt) {
  LiveCall call;
  // Position i here is column i, so the select, this array and the loop bound of 6 have to change
  // together.
  std::string* texts[] = {&call.meeting_id, &call.room_id,  &call.host_token,
                          &call.call_key,   &call.host_url, &call.guest_url};
  for (int i = 0; i < 6; ++i) {
    VORMA_ASSIGN_OR_RETURN(auto text, stmt.get<std::string>(i));
    *texts[i] = std::move(text);
  }
  // Only the agenda may be NULL, so it alone is read as an optional.
  VORMA_ASSIGN_OR_RETURN(auto agenda, stmt.get<std::optional<std::string>>(6));
  VORMA_ASSIGN_OR_RETURN(auto seq, stmt.get<std::int64_t>(7));
  call.agenda = std::move(agenda);
  call.seq = seq;
  return call;
}

} // namespace

Result<std::optional<LiveCall>> fetch_live_call(database::DbPool& pool,
                                                std::string_view meeting_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to read the live call for {}: {}", meeting_id, e.message);
  };
  auto writer = pool.lock_writer();
  // Each step is tested by hand so that its error passes through failed() and gains the prefix.
  if (!writer) return failed(writer.error());
  auto stmt = (*writer)->prepare_cached(
      "SELECT meetingId, roomId, hostToken, callKey, hostUrl, guestUrl, agenda, seq "
      "FROM live_call WHERE meetingId = ?1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return std::optional<LiveCall>();
  auto call = live_call_from_row(*stmt);
  if (!call) return failed(call.error());
  return std::optional<LiveCall>(std::move(*call));
}

Result<std::optional<LiveCallMeeting>> live_call_meeting_state(database::DbPool& pool,
                                                               std::string_view meeting_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to read meeting {}: {}", meeting_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  auto stmt = (*writer)->prepare_cached("SELECT startedAt, state FROM meeting WHERE id = ?1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return std::optional<LiveCallMeeting>();
  auto started = stmt->get<double>(0);
  if (!started) return failed(started.error());
  auto state = stmt->get<std::string>(1);
  if (!state) return failed(state.error());
  return std::optional<LiveCallMeeting>(LiveCallMeeting{*started, std::move(*state)});
}

} // namespace vorma::app::content
