#include "app/export/file_commands.h"

namespace vorma::app::exports {

std::optional<std::string> pick_directory(AppHandle&) { return std::nullopt; }
CommandResult export_reveal_file_command(CommandContext&) { return fail("not built yet"); }
CommandResult export_open_file_command(CommandContext&) { return fail("not built yet"); }
CommandResult export_pick_directory_command(CommandContext&) { return fail("not built yet"); }
CommandResult export_run_action_command(CommandContext&) { return fail("not built yet"); }
CommandResult export_action_points_markdown_command(CommandContext&) {
  return fail("not built yet");
}

} // namespace vorma::app::exports
