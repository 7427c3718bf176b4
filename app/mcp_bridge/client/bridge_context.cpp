// Placeholder until this module is built.
#include "app/mcp_bridge/client/bridge_context.h"

namespace vorma::app::mcp_bridge {

BridgeContext::BridgeContext(std::optional<std::filesystem::path> library_folder, Mode mode,
                             Surface initial_surface)
    : library_folder_(std::move(library_folder)), mode_(mode),
      surface_{std::move(initial_surface), std::nullopt} {}
void BridgeContext::offer_client(McpClient) {}
std::optional<McpClient> BridgeContext::client() const { return std::nullopt; }
std::optional<std::string> BridgeContext::last_boot_id() const { return std::nullopt; }
void BridgeContext::record_boot_id(std::string) {}
Stamped<Surface> BridgeContext::surface_snapshot() const { return surface_; }
BridgeContext::SurfaceChanges BridgeContext::replace_surface(Stamped<Surface>) { return {}; }

} // namespace vorma::app::mcp_bridge
