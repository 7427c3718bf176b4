// The export commands of the front end: the copied document, the template
// editor's and the subfolder rule's live previews, the default template body.
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::exports {

CommandResult export_compose_meeting_command(CommandContext& call);
CommandResult export_preview_template_command(CommandContext& call);
CommandResult export_preview_subfolder_command(CommandContext& call);
CommandResult settings_get_default_template_body_command(CommandContext& call);

} // namespace vorma::app::exports
