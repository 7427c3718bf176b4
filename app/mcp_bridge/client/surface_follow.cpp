#include "app/mcp_bridge/client/surface_follow.h"

#include <chrono>

#include "app/mcp_bridge/client/bridge_call.h"

namespace vorma::app::mcp_bridge {

BridgeContext::SurfaceChanges refresh_surface(BridgeContext& context) {
  if (!context.library_folder()) return {};
  auto fresh = bridge_list_surface(context, std::chrono::seconds(10));
  // Not reported: the next bridged request tries again.
  if (!fresh) return {};
  if (fresh->boot_id) context.record_boot_id(*fresh->boot_id);
  auto changes = context.replace_surface(std::move(*fresh));
  // Only the owner's session offers prompts, so only there can they change.
  if (context.mode().kind != Mode::Kind::Owner) changes.prompts = false;
  return changes;
}

void notify_list_changes(mcp_server::RpcPeer& peer, BridgeContext::SurfaceChanges changes) {
  if (changes.tools) peer.notify("notifications/tools/list_changed", nullptr);
  if (changes.prompts) peer.notify("notifications/prompts/list_changed", nullptr);
}

void follow_surface(BridgeContext& context, mcp_server::RpcPeer& peer) {
  if (!context.library_folder()) return;
  const auto last_boot_id = context.last_boot_id();
  if (!last_boot_id) return;
  if (context.surface_snapshot().boot_id == last_boot_id) return;
  notify_list_changes(peer, refresh_surface(context));
}

} // namespace vorma::app::mcp_bridge
