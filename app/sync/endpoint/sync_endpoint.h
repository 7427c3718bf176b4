// Where the sync server is. The address is a setting of the build (https);
// VORMA_SYNC_BASE overrides it with another https address, or with plain
// http to the loopback only, which clears the TLS-required flag. The
// mailbox and the relay both refuse a non-https address while the flag is set.
//
//   SyncEndpoint server = sync_endpoint();
//   std::string url = server.address + "/v1/groups";
#pragma once

#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::sync {

struct SyncEndpoint {
  std::string address;      // "https://host[:port]" without a trailing "/"
  bool tls_required = true; // clear only for an http override to the loopback
  bool operator==(const SyncEndpoint&) const = default;
};

// This build's own sync server.
SyncEndpoint built_in_sync_endpoint();

// VORMA_SYNC_BASE when it is set and acceptable, else the built-in server;
// an unacceptable override is logged and ignored.
SyncEndpoint sync_endpoint();

// Reads an override: "https://…", or "http://" to a loopback host. Trailing
// slashes are dropped.
Result<SyncEndpoint> parse_sync_base(std::string_view base);

// The base with every trailing "/" removed.
std::string trim_trailing_slashes(std::string_view address);

} // namespace vorma::app::sync
