// Placeholder until this module is built.
#include "app/mcp_bridge/client/bridge_call.h"

namespace vorma::app::mcp_bridge {

Result<McpReply> bridge_call(BridgeContext&, const BridgeMessage&, std::chrono::milliseconds) {
  return fail("not built");
}
Result<Stamped<Surface>> bridge_list_surface(BridgeContext&, std::chrono::milliseconds) {
  return fail("not built");
}
std::chrono::milliseconds tool_call_limit(const Json&) { return std::chrono::seconds(30); }
Json resources_from_entries(const std::vector<ResourceEntry>&) { return Json::array(); }

} // namespace vorma::app::mcp_bridge
