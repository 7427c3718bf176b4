// The offer to lock a live meeting's channels to the one voice each carries:
// held in the live roster's proposal slot (never stored), read, accepted and
// dismissed by the front end.
//
//   {"db_accept_lock_proposal", ..., Async, &db_accept_lock_proposal_command},
//   auto withdrawn = dismiss_channel_suggestions(*state->live_roster, meeting_id, "system");
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_result.h"
#include "app/session/session_state.h"
#include "vorma-core/json.h"

namespace vorma::app {
class CommandContext;
}
namespace vorma::app::speaker {
class LiveRoster;
}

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
// `meetingId`: closes the slot (emitting `meeting:lock_proposal_dismissed`
// when one was pending); null.
CommandResult db_dismiss_lock_proposal_command(CommandContext& call);

} // namespace vorma::app::speaker::store
