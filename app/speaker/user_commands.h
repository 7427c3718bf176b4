// The user's own speaker as the front end reads and names it, and the speaker
// object every speaker list sends.
//
//   {"db_get_user_speaker", 13, Async, &db_get_user_speaker_command},
#pragma once

#include <string>
#include <string_view>

#include "app/commands/command_result.h"
#include "app/speaker/store/speakers.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::speaker {

// {"id", "label": text or null, "notes": text or null, "color": integer}
OrderedJson serialize_speaker(const store::Speaker& speaker);

// Trimmed of white space; "Speaker label must not be empty" when nothing remains.
Result<std::string> validate_speaker_label(std::string_view label);

// No arguments: the user speaker object or null.
CommandResult db_get_user_speaker_command(CommandContext& call);
// `label`: the user speaker after the change; emits `speaker:user-updated`
// {id, label} and refreshes the engine vocabulary.
CommandResult db_upsert_user_speaker_command(CommandContext& call);

} // namespace vorma::app::speaker
