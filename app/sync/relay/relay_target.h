// Where a relay link connects: the pieces of a "ws://" or "wss://" URL that
// the TCP connection, the TLS host-name check and the upgrade request need.
//
//   auto target = relay_target(url);        // wss://sync.example/v1/pair/ABCD2345/ws
//   target->authority;                      // "sync.example" (the Host header)
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "vorma-sync-core/pairing/pairing_failure.h"

namespace vorma::app::sync {

struct RelayTarget {
  bool secure = true; // wss: TLS with the system's certificates and a host-name check
  std::string host;   // an IPv6 address without brackets
  int port = 443;
  std::string authority; // "host", or "host:port" when the port is not the scheme's own
  std::string path;      // the upgrade request's target
  bool operator==(const RelayTarget&) const = default;
};

// Broken "relay url: …" for a text that is not a ws or wss URL with a host.
std::expected<RelayTarget, vorma::sync::PairingFailure> relay_target(std::string_view url);

} // namespace vorma::app::sync
