// What a session tells its client at `initialize`: the protocol version, the
// server's name and version, the capabilities and the instructions of the
// session's surface.
//
//   RpcResult answer = initialize_result(Mode::library());   // tools only, read-only text
#pragma once

#include <string_view>

#include "app/mcp_bridge/wire/bridge_wire.h"
#include "vorma-core/json.h"

namespace vorma::app::mcp_server {

inline constexpr std::string_view kMcpProtocolVersion = "2025-06-18";

// The instructions whole: the owner's, the read-only one (library, and
// remote without writes) or the remote one with writes.
std::string_view server_instructions(const mcp_bridge::Mode& mode);

// The result of `initialize`, whatever version the client asked for.
Json initialize_result(const mcp_bridge::Mode& mode);

} // namespace vorma::app::mcp_server
