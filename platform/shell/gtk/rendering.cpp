#include "platform/shell/gtk/internal/rendering.h"

#include <string_view>
#include <system_error>

namespace vorma::shell::gtk_internal {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end;
       it.increment(error)) {
    if (std::string_view(it->path().filename().native()).starts_with("renderD")) return true;
  }
  return false;
}

} // namespace vorma::shell::gtk_internal
