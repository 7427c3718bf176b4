/*
 * Builds the WebSocket URL of a pairing room from the sync server's address, and splits such a URL
 * into what a connection needs. `pair_relay_url` swaps the http scheme for the matching ws one and
 * appends the checked label; `relay_target` swaps ws back to http so that the HTTP client's parser
 * can read it. Neither keeps state, and both report bad input as a `PairingFailure` in the result.
 */
#include <string>
#include <string_view>

#include "app/http/http_client.h"
#include "app/sync/relay/relay_link.h"
#include "app/sync/relay/relay_target.h"
#include "vorma-sync-core/pairing/check_pair_label.h"

namespace vorma::app::sync {

using vorma::sync::PairingFailure;
using vorma::sync::relay_failure;

std::expected<std::string, PairingFailure> pair_relay_url(const SyncEndpoint& endpoint,
                                                          std::string_view label) {
  // Slashes at the end go first, or the "/v1" appended below would follow a doubled slash.
  const std::string address = trim_trailing_slashes(endpoint.address);
  std::string base;
  if (address.starts_with("https://")) {
    base = "wss://" + address.substr(8);
  } else if (!endpoint.tls_required && address.starts_with("http://")) {
    base = "ws://" + address.substr(7);
  } else {
    return std::unexpected(relay_failure("sync: the server address must use https"));
  }
  // The label becomes part of the request's path: only the normal form may.
  if (auto checked = vorma::sync::check_pair_label(label); !checked)
    return std::unexpected(vorma::sync::core_error_to_failure(checked.error()));
  return base + "/v1/pair/" + std::string(label) + "/ws";
}

std::expected<RelayTarget, PairingFailure> relay_target(std::string_view url) {
  auto refuse = [](std::string_view why) {
    return std::unexpected(relay_failure("relay url: " + std::string(why)));
  };
  // The HTTP client's URL reader knows the http schemes; ws and wss share
  // their syntax and default ports.
  RelayTarget target;
  std::string as_http;
  if (url.starts_with("wss://")) {
    as_http = "https://" + std::string(url.substr(6));
  } else if (url.starts_with("ws://")) {
    target.secure = false;
    as_http = "http://" + std::string(url.substr(5));
  } else {
    return refuse("not a ws or wss URL");
  }
  auto parts = http::parse_url(as_http);
  if (!parts) return refuse("not a URL");
  if (parts->host.empty()) return refuse("no host");
  if (parts->port <= 0 || parts->port > 65535) return refuse("invalid port");
  target.host = parts->host;
  target.port = parts->port;
  // The parsed host carries no brackets, so a colon in it can only mean an IPv6 address. The
  // authority needs them back to keep the port apart: host "::1" with port 9443 becomes
  // "[::1]:9443".
  const bool ipv6 = target.host.find(':') != std::string::npos;
  target.authority = ipv6 ? "[" + target.host + "]" : target.host;
  // The scheme decides which port is left out: 443 is dropped for wss but written out for ws.
  if (target.port != (target.secure ? 443 : 80))
    target.authority += ":" + std::to_string(target.port);
  target.path = parts->path;
  return target;
}

} // namespace vorma::app::sync
