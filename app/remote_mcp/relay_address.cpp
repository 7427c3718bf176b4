#include "app/remote_mcp/relay_address.h"

#include <cstdlib>

#include <fmt/core.h>

#include "app/http/form_encoding.h"
#include "app/http/http_client.h"
#include "vorma-core/log.h"

// Settings of the build (app/CMakeLists.txt); the defaults keep a plain
// compile of this file working.
#ifndef VORMA_RELAY_HOST
#define VORMA_RELAY_HOST "relay.vorma.app"
#endif
#ifndef VORMA_CONNECTORS_PAGE
#define VORMA_CONNECTORS_PAGE "https://claude.ai/customize/connectors"
#endif

namespace vorma::app::remote_mcp {

namespace {

constexpr const char* kTarget = "vorma_app::remote_mcp";
constexpr std::string_view kBaseEnv = "VORMA_RELAY_BASE";

bool default_port(const RelayEndpoint& relay) { return relay.port == (relay.secure ? 443 : 80); }

} // namespace

RelayEndpoint built_in_relay() { return {.secure = true, .host = VORMA_RELAY_HOST, .port = 443}; }

RelayEndpoint relay_endpoint() {
  const char* given = std::getenv(kBaseEnv.data());
  if (given == nullptr || given[0] == '\0') return built_in_relay();
  auto parsed = parse_relay_base(given);
  if (parsed) return *parsed;
  log::warn(kTarget, "Ignoring {}: {}", kBaseEnv, parsed.error().message);
  return built_in_relay();
}

Result<RelayEndpoint> parse_relay_base(std::string_view base) {
  std::string text(base);
  while (!text.empty() && text.back() == '/')
    text.pop_back();
  // The URL reader knows the http schemes; wss and ws are their WebSocket twins.
  bool secure = false;
  if (text.starts_with("wss://")) {
    secure = true;
    text.replace(0, 3, "https");
  } else if (text.starts_with("ws://")) {
    text.replace(0, 2, "http");
  } else {
    return fail("not a wss:// or ws:// address: {}", base);
  }
  VORMA_TRY(http::require_secure_url(text));
  auto parts = http::parse_url(text);
  if (!parts || parts->host.empty() || parts->port <= 0 || parts->port > 65535)
    return fail("not a valid address: {}", base);
  if (parts->path != "/" || text.find_first_of("?#@") != std::string::npos)
    return fail("only a scheme, a host and a port are allowed: {}", base);
  return RelayEndpoint{.secure = secure, .host = parts->host, .port = parts->port};
}

std::string relay_authority(const RelayEndpoint& relay) {
  const bool ipv6 = relay.host.find(':') != std::string::npos;
  std::string host = ipv6 ? "[" + relay.host + "]" : relay.host;
  if (default_port(relay)) return host;
  return fmt::format("{}:{}", host, relay.port);
}

std::string link_connect_target(std::string_view link_id) {
  return fmt::format("/link/connect?id={}", link_id);
}

std::string relay_server_url(const RelayEndpoint& relay) {
  return fmt::format("{}://{}/mcp", relay.secure ? "https" : "http", relay_authority(relay));
}

std::string add_to_claude_url(const RelayEndpoint& relay) {
  const bool production = relay == built_in_relay();
  return fmt::format("{}?modal=add-custom-connector&connectorName={}&connectorUrl={}",
                     VORMA_CONNECTORS_PAGE, production ? "vorma" : "vorma-test",
                     http::form_encode(relay_server_url(relay)));
}


} // namespace vorma::app::remote_mcp
