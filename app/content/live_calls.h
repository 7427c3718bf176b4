// The hosted call room attached to a meeting (at most one `live_call` row per
// meeting) and the meeting facts the live call commands check before using
// it. The program writes no live call rows itself; a meeting merge moves one.
//
//   auto call = fetch_live_call(pool, meeting_id);          // nothing: no live call
//   auto meeting = live_call_meeting_state(pool, meeting_id);
//   if (meeting && *meeting && (*meeting)->state == "ended") refuse();
//
// Both block on the writer for one statement: run them on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::content {

// A `live_call` row without its createdAt. The token and key are secrets of
// the room: never log them or send them to a page that does not host the call.
struct LiveCall {
  std::string meeting_id;
  std::string room_id;
  std::string host_token;
  std::string call_key;
  std::string host_url;
  std::string guest_url;
  std::optional<std::string> agenda; // JSON text owned by the live call commands
  std::int64_t seq = 0;

  bool operator==(const LiveCall&) const = default;
};

// The meeting's live call, or nothing. Failure: "Failed to read the live call
// for {id}: {}".
Result<std::optional<LiveCall>> fetch_live_call(database::DbPool& pool,
                                                std::string_view meeting_id);

struct LiveCallMeeting {
  double started_at = 0;
  std::string state;

  bool operator==(const LiveCallMeeting&) const = default;
};

// The meeting's startedAt and state, or nothing when it does not exist.
// Failure: "Failed to read meeting {id}: {}".
Result<std::optional<LiveCallMeeting>> live_call_meeting_state(database::DbPool& pool,
                                                               std::string_view meeting_id);

} // namespace vorma::app::content
