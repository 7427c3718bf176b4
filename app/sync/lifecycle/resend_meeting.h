// Sends one ended meeting to the group again: marks it and what it holds for
// the next gathering, records this computer as its origin when it has none,
// and wakes the scheduler, which gathers and uploads it to every member.
//
//   auto resent = resend_meeting(core, meeting_id);   // "That meeting is still recording."
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

class SyncCore;
struct SyncEngine;

// The marking alone, in one transaction on the writer: "sync: no meeting {id}",
// "That meeting is still recording.", "sync: unfinished import {id}", or a
// database or marking error. Nothing changes on a failure.
std::expected<void, std::string> mark_meeting_for_resend(SyncEngine& engine,
                                                         std::string_view meeting_id,
                                                         std::uint64_t now_ms);

// The gate ("sync: not on"), the marking, then a wake-up of the scheduler.
std::expected<void, std::string> resend_meeting(SyncCore& core, std::string_view meeting_id);

} // namespace vorma::app::sync
