#include "app/frame/data_dir.h"

#include "platform/paths/paths.h"

namespace vorma::app {

std::optional<std::filesystem::path> app_data_dir() {
  auto data = paths::data_home();
  if (!data) return std::nullopt;
  return *data / "vorma";
}

std::string remote_mcp_service_name() { return "vorma-production-remote-mcp"; }

} // namespace vorma::app
