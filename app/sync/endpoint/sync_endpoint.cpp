/*
 * Works out which sync server to use: the override from the environment if it parses, otherwise
 * the address compiled in. Both pass through the same slash trimming, so callers can append a path
 * that starts with "/".
 */
#include "app/sync/endpoint/sync_endpoint.h"

#include <cstdlib>

#include "app/http/http_client.h"
#include "vorma-core/log.h"

// A setting of the build (app/CMakeLists.txt); the default keeps a plain
// compile of this file working.
#ifndef VORMA_SYNC_SERVER
#define VORMA_SYNC_SERVER "https://sync.vorma.app"
#endif

namespace vorma::app::sync {

namespace {

constexpr const char* kTarget = "vorma_app::sync";
constexpr std::string_view kBaseEnv = "VORMA_SYNC_BASE";

} // namespace

std::string trim_trailing_slashes(std::string_view address) {
  while (!address.empty() && address.back() == '/')
    address.remove_suffix(1);
  return std::string(address);
}

SyncEndpoint built_in_sync_endpoint() {
  return {.address = trim_trailing_slashes(VORMA_SYNC_SERVER), .tls_required = true};
}

SyncEndpoint sync_endpoint() {
  // getenv needs a terminated string; data() gives one because kBaseEnv views a whole literal.
  const char* given = std::getenv(kBaseEnv.data());
  // A variable set to nothing counts as unset and isn't logged.
  if (given == nullptr || given[0] == '\0') return built_in_sync_endpoint();
  auto parsed = parse_sync_base(given);
  if (parsed) return *parsed;
  log::warn(kTarget, "Ignoring {}: {}", kBaseEnv, parsed.error().message);
  return built_in_sync_endpoint();
}

Result<SyncEndpoint> parse_sync_base(std::string_view base) {
  std::string address = trim_trailing_slashes(base);
  auto parts = http::parse_url(address);
  if (!parts || parts->host.empty() || (parts->scheme != "https" && parts->scheme != "http"))
    return fail("not an https:// or http:// address: {}", base);
  VORMA_TRY(http::require_secure_url(address));
  // Paths are appended to this address, so a query or fragment would swallow them.
  if (address.find_first_of("?#@") != std::string::npos)
    return fail("only a scheme, a host, a port and a path are allowed: {}", base);
  return SyncEndpoint{.address = std::move(address), .tls_required = parts->scheme == "https"};
}

} // namespace vorma::app::sync
