// Placeholder until this module is built.
#include "app/mcp_bridge/wire/bridge_wire.h"

namespace vorma::app::mcp_bridge {

OrderedJson mode_json(const Mode&) { return OrderedJson::object(); }
Result<std::string> write_bridge_request(const BridgeRequest&) { return fail("not built"); }
Result<BridgeRequest> read_bridge_request(std::string_view) { return fail("not built"); }
std::string write_reply_line(const McpReply&, std::string_view) { return "{}\n"; }
std::string write_reply_line(const Surface&, std::string_view) { return "{}\n"; }
std::string write_reply_line(const ImportReply&, std::string_view) { return "{}\n"; }
Result<Stamped<McpReply>> read_mcp_reply(std::string_view) { return fail("not built"); }
Result<Stamped<Surface>> read_surface_reply(std::string_view) { return fail("not built"); }
Result<Stamped<ImportReply>> read_import_reply(std::string_view) { return fail("not built"); }
std::string describe_reply(const McpReply&) { return "reply"; }

} // namespace vorma::app::mcp_bridge
