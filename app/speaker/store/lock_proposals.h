// The offer to lock a live meeting's channels to the one voice each carries:
// held in the live roster's proposal slot (never stored), read, accepted and
// dismissed by the front end.
//
//   {"db_accept_lock_proposal", ..., Async, &db_accept_lock_proposal_command},
//   auto withdrawn = dismiss_channel_suggestions(*state->live_roster, meeting_id, "system");
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_result.h"
#include "app/session/session_state.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
class CommandContext;
} // namespace vorma::app
namespace vorma::app::speaker {
class LiveRoster;
struct AssignmentBatch;
} // namespace vorma::app::speaker

namespace vorma::app::speaker::store {

// {"meetingId", "kind", "locks": [{"channel", "speakerId", "label", "color"}]}.
OrderedJson write_lock_proposal_json(const session::LockProposal& proposal);

// When the roster belongs to the meeting: withdraws every suggestion heard on
// `source` ("microphone" or "system"): a "maybe" entry leaves the roster, an
// "inferred" one goes back to "asserted". The speaker ids withdrawn, the
// removed ones first; empty for another meeting.
std::vector<std::string> dismiss_channel_suggestions(LiveRoster& roster,
                                                     std::string_view meeting_id,
                                                     std::string_view source);

// `meetingId`: the pending proposal as JSON, or null.
CommandResult db_get_lock_proposal_command(CommandContext& call);
// `meetingId`: re-checks the proposal, locks its channels in one sweep and
// announces; null, or the lock step's error after the proposal is closed.
CommandResult db_accept_lock_proposal_command(CommandContext& call);

// Announces one channel's line changes (`announce_batch_assigned` in the command).
using BatchAnnouncer = std::function<Status(AppHandle&, const AssignmentBatch&)>;
// The acceptance of `db_accept_lock_proposal` with its announcement step given:
// a failed announcement stops the announcing, but the proposal is still shown
// as gone and the chrome refreshed before the error is answered.
CommandResult accept_lock_proposal(CommandContext& call, const BatchAnnouncer& announce);
// `meetingId`: closes the slot (emitting `meeting:lock_proposal_dismissed`
// when one was pending); null.
CommandResult db_dismiss_lock_proposal_command(CommandContext& call);

} // namespace vorma::app::speaker::store
