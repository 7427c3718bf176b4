// A session follows the application's listing of its tools and prompts: it
// lists again before answering a tools list, and after any bridged request
// once the application has restarted (a new boot id), telling its client
// "notifications/tools/list_changed" or "notifications/prompts/list_changed".
//
//   auto changes = refresh_surface(*context);
//   notify_list_changes(peer, {.prompts = changes.prompts});
//   follow_surface(*context, peer);          // at the end of every bridged request
#pragma once

#include "app/mcp_bridge/client/bridge_context.h"
#include "app/mcp_server/protocol/jsonrpc.h"

namespace vorma::app::mcp_bridge {

// Lists the surface again (10 s) and replaces the snapshot; both flags clear
// when there is no bridge or the round trip fails. Prompt changes count only
// for the owner's mode.
BridgeContext::SurfaceChanges refresh_surface(BridgeContext& context);

void notify_list_changes(mcp_server::RpcPeer& peer, BridgeContext::SurfaceChanges changes);

// Refreshes and notifies only when the last boot id differs from the snapshot's.
void follow_surface(BridgeContext& context, mcp_server::RpcPeer& peer);

} // namespace vorma::app::mcp_bridge
