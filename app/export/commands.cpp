#include "app/export/commands.h"

namespace vorma::app::exports {

CommandResult export_compose_meeting_command(CommandContext&) { return fail("not built yet"); }
CommandResult export_preview_template_command(CommandContext&) { return fail("not built yet"); }
CommandResult export_preview_subfolder_command(CommandContext&) { return fail("not built yet"); }
CommandResult settings_get_default_template_body_command(CommandContext&) {
  return fail("not built yet");
}

} // namespace vorma::app::exports
