#include "app/export/subfolder.h"

namespace vorma::app::exports {

std::optional<std::string> validate_subfolder_rule(std::string_view) { return std::nullopt; }
std::string clean_folder_segment(std::string_view segment) { return std::string(segment); }
Result<std::vector<std::string>> resolve_subfolder(const std::optional<std::string>&, double) {
  return std::vector<std::string>{};
}

} // namespace vorma::app::exports
