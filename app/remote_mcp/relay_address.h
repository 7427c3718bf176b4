// Where the relay server is, and the addresses derived from it: the
// connection target of this desktop, the MCP address a remote client is given
// and the link that adds that address to Claude as a custom connector. The
// host is a setting of the build; VORMA_RELAY_BASE overrides it with
// "wss://host[:port]", or "ws://" to the loopback only.
//
//   RelayEndpoint relay = relay_endpoint();
//   std::string url = relay_server_url(relay);   // https://relay.vorma.app/mcp
#pragma once

#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::remote_mcp {

struct RelayEndpoint {
  bool secure = true; // wss: TLS with the system's certificates and a host-name check
  std::string host;   // an IPv6 address without brackets
  int port = 443;
  bool operator==(const RelayEndpoint&) const = default;
};

// This build's own relay server.
RelayEndpoint built_in_relay();

// VORMA_RELAY_BASE when it is set and safe, else the built-in relay; an
// unsafe or unreadable override is logged and ignored.
RelayEndpoint relay_endpoint();

// Reads "wss://host[:port]" or, to a loopback host, "ws://host[:port]"; a
// trailing slash is allowed, any other path, query or credentials are not.
Result<RelayEndpoint> parse_relay_base(std::string_view base);

// "host" or "host:port" when the port is not the scheme's own (the
// handshake's Host header).
std::string relay_authority(const RelayEndpoint& relay);

// The handshake's request target for the desktop with this link id.
std::string link_connect_target(std::string_view link_id);

// "https://" (or "http://" for a plain relay), the authority, then "/mcp".
std::string relay_server_url(const RelayEndpoint& relay);

// Claude's custom-connector form with this desktop's MCP address filled in.
std::string add_to_claude_url(const RelayEndpoint& relay);

} // namespace vorma::app::remote_mcp
