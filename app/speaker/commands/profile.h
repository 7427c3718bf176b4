// The people view's commands: the searchable list with statistics, one
// speaker's profile, every meeting's speaker badges, and the notes and colour
// the user keeps for a speaker.
//
//   {"db_list_speakers", 15, Async, &commands::db_list_speakers_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::speaker::commands {

// `query` (optional): the people list, most meetings first; every word of
// the query must be in the label or an address.
CommandResult db_list_speakers_command(CommandContext& call);
// `speakerId`: the profile with every meeting the speaker spoke in, or null.
CommandResult db_get_speaker_detail_command(CommandContext& call);
// No arguments: [{"meetingId","speakerId","speakerLabel","speakerColor"}].
CommandResult db_fetch_meeting_speaker_roster_command(CommandContext& call);
// `speakerId`, `notes`: null; the text is stored as given; nothing is emitted.
CommandResult db_update_speaker_notes_command(CommandContext& call);
// `speakerId`, `color` (1..24): null; emits `speaker:color_updated`
// {speakerId, color}, then `db:invalidated` [speakers]. A refused slot or a
// failed write emits nothing.
CommandResult db_set_speaker_color_command(CommandContext& call);

} // namespace vorma::app::speaker::commands
