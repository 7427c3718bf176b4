/*
 * Reads the meeting and speaker ids, passes them to the participant store and answers null; a
 * missing key or a store failure returns early as the command's error.
 */
#include "app/speaker/commands/participants.h"

#include <string>

#include "app/commands/command_context.h"
#include "app/speaker/store/participant_commands.h"

namespace vorma::app::speaker::commands {

CommandResult db_add_meeting_participant_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_TRY(store::add_meeting_participant(call.app(), meeting_id, speaker_id));
  return OrderedJson();
}

} // namespace vorma::app::speaker::commands
