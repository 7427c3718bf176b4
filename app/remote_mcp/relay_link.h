// The relay link: the long-running task that keeps the desktop connected to
// the relay server while remote access is on. It reads (or makes and stores)
// the link credential, connects, pings every 30 seconds, leaves a relay that
// has been silent for over 75 seconds, reconnects after pauses of 1, 2, 4, 8,
// 16 and then 32 seconds, runs the remote sessions the relay opens, records
// link codes and linked clients, and sends what sessions and commands queue.
//
//   LinkSetup setup{.credentials = store, .shared = shared, .connector = connector, ...};
//   relay_socket_loop(setup, stop);   // returns once `stop` is requested
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

#include "app/remote_mcp/link_clock.h"
#include "app/remote_mcp/relay_address.h"
#include "app/remote_mcp/relay_socket.h"
#include "app/remote_mcp/remote_shared.h"

namespace vorma::credentials {
class CredentialStore;
}

namespace vorma::app::remote_mcp {

// The credential store's account of the link credential (under
// `remote_mcp_service_name()`).
inline constexpr std::string_view kLinkAccount = "link";

struct LinkSetup {
  std::shared_ptr<credentials::CredentialStore> credentials;
  std::shared_ptr<RemoteShared> shared;
  std::shared_ptr<RelayConnector> connector;
  std::shared_ptr<LinkClock> clock;
  RelayEndpoint relay;
  // The application's data directory, where remote sessions' tool calls go;
  // none drops every session the relay opens.
  std::optional<std::filesystem::path> library_folder;
};

// Runs the link until `stop` is requested, or until the credential cannot be
// had (logged; the status is left as it was).
void relay_socket_loop(const LinkSetup& setup, std::stop_token stop);

// The pause after the `attempt`-th failure since the last connect, from 0:
// 2 to the power min(attempt, 5) seconds.
std::chrono::seconds reconnect_pause(std::uint32_t attempt);

} // namespace vorma::app::remote_mcp
