// Placeholder until this module is built.
#include "app/mcp_bridge/wire/bridge_socket.h"

namespace vorma::app::mcp_bridge {

std::uint64_t fnv1a_64(std::string_view) { return 0xcbf29ce484222325ull; }
std::string bridge_socket_name(const std::filesystem::path&) { return "vorma-mcp-bridge-"; }
Result<std::filesystem::path> bridge_socket_path(const std::filesystem::path&) {
  return fail("not built");
}

} // namespace vorma::app::mcp_bridge
