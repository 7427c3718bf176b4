#include "app/export/files.h"

namespace vorma::app::exports {

Status validate_name_segment(std::string_view, std::string_view) { return {}; }
Result<std::filesystem::path> join_export_subfolder(std::string_view,
                                                    const std::vector<std::string>&) {
  return fail("not built yet");
}
Result<std::filesystem::path> resolve_export_folder(std::string_view,
                                                    const std::vector<std::string>&) {
  return fail("not built yet");
}
Result<std::string> write_export_file_now(std::string_view, const std::vector<std::string>&,
                                          std::string_view, std::string_view) {
  return fail("not built yet");
}
Result<std::string> write_export_file(AppHandle&, std::string_view, const std::vector<std::string>&,
                                      std::string_view, std::string_view) {
  return fail("not built yet");
}

} // namespace vorma::app::exports
