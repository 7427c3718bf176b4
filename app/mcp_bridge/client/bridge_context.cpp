#include "app/mcp_bridge/client/bridge_context.h"

#include <utility>

namespace vorma::app::mcp_bridge {

BridgeContext::BridgeContext(std::optional<std::filesystem::path> library_folder, Mode mode,
                             Surface initial_surface)
    : library_folder_(std::move(library_folder)),
      mode_(mode), surface_{std::move(initial_surface), std::nullopt} {}

void BridgeContext::offer_client(McpClient client) {
  std::lock_guard lock(client_mutex_);
  if (!client_) client_ = std::move(client);
}

std::optional<McpClient> BridgeContext::client() const {
  std::lock_guard lock(client_mutex_);
  return client_;
}

std::optional<std::string> BridgeContext::last_boot_id() const {
  std::lock_guard lock(boot_mutex_);
  return last_boot_id_;
}

void BridgeContext::record_boot_id(std::string boot_id) {
  std::lock_guard lock(boot_mutex_);
  last_boot_id_ = std::move(boot_id);
}

Stamped<Surface> BridgeContext::surface_snapshot() const {
  std::lock_guard lock(surface_mutex_);
  return surface_;
}

BridgeContext::SurfaceChanges BridgeContext::replace_surface(Stamped<Surface> fresh) {
  std::lock_guard lock(surface_mutex_);
  const SurfaceChanges changes{.tools = fresh.payload.tools != surface_.payload.tools,
                               .prompts = fresh.payload.prompts != surface_.payload.prompts};
  surface_ = std::move(fresh);
  return changes;
}

} // namespace vorma::app::mcp_bridge
