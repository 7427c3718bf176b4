#include "app/speaker/store/lock_proposals.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

OrderedJson write_lock_proposal_json(const session::LockProposal& proposal) { return {}; }

std::vector<std::string> dismiss_channel_suggestions(LiveRoster& roster,
                                                     std::string_view meeting_id,
                                                     std::string_view source) {
  return {};
}

CommandResult db_get_lock_proposal_command(CommandContext& call) { return {}; }

CommandResult db_accept_lock_proposal_command(CommandContext& call) { return {}; }

CommandResult db_dismiss_lock_proposal_command(CommandContext& call) { return {}; }

} // namespace vorma::app::speaker::store
