#include "app/export/save.h"

namespace vorma::app::exports {

Result<ExportFormat> parse_export_format(const Json&) { return fail("not built yet"); }
std::optional<std::filesystem::path> screenshot_name_conflict(const std::filesystem::path&,
                                                              std::string_view, std::size_t) {
  return std::nullopt;
}
CommandResult export_save_meeting_command(CommandContext&) { return fail("not built yet"); }

} // namespace vorma::app::exports
