#include "app/mcp_bridge/wire/bridge_socket.h"

namespace vorma::app::mcp_bridge {

std::string bridge_socket_name(const std::filesystem::path& library_folder) {
  return ipc::folder_socket_name("vorma-mcp-bridge-", library_folder);
}

Result<std::filesystem::path> bridge_socket_path(const std::filesystem::path& library_folder) {
  auto path = ipc::private_socket_path(bridge_socket_name(library_folder));
  if (!path) return fail("No private folder for the MCP bridge: {}", path.error().message);
  return path;
}

} // namespace vorma::app::mcp_bridge
