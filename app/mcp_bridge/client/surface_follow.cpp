// Placeholder until this module is built.
#include "app/mcp_bridge/client/surface_follow.h"

namespace vorma::app::mcp_bridge {

BridgeContext::SurfaceChanges refresh_surface(BridgeContext&) { return {}; }
void notify_list_changes(mcp_server::RpcPeer&, BridgeContext::SurfaceChanges) {}
void follow_surface(BridgeContext&, mcp_server::RpcPeer&) {}

} // namespace vorma::app::mcp_bridge
