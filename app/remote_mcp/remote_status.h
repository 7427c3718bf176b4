// The remote status the MCP settings show: whether the relay link runs and is
// connected, the desktop's MCP address, the link code on show and the linked
// clients. Its JSON is the result of `remote_mcp_status` and the payload of
// the event `remote-mcp:status`.
//
//   RemoteStatus status = initial_remote_status(relay_endpoint());
//   emit_to_windows(app, "remote-mcp:status", remote_status_json(status));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/remote_mcp/relay_address.h"
#include "app/remote_mcp/relay_wire.h"
#include "vorma-core/json.h"

namespace vorma::app::remote_mcp {

// The event that carries the status to the windows.
inline constexpr std::string_view kRemoteStatusEvent = "remote-mcp:status";

struct LinkCode {
  std::string code;
  std::int64_t expires_at = 0; // Unix seconds: arrival plus 600
  bool operator==(const LinkCode&) const = default;
};

struct RemoteStatus {
  bool available = true;
  bool enabled = false;   // the link has been started and not stopped
  bool connected = false; // the link is connected now
  std::string server_url;
  std::string add_to_claude_url;
  std::optional<LinkCode> link_code;
  std::vector<LinkedApp> apps;
  bool operator==(const RemoteStatus&) const = default;
};

// Nothing running, nothing linked, the addresses of `relay`.
RemoteStatus initial_remote_status(const RelayEndpoint& relay);

// available, enabled, connected, serverUrl, addToClaudeUrl, linkCode, apps.
OrderedJson remote_status_json(const RemoteStatus& status);

} // namespace vorma::app::remote_mcp
