// One pairing attempt's WebSocket link to the sync server's relay room, as
// the pairing steps see it: relay events in, binary frames out, and a poke
// that wakes a waiting receive so the attempt can look at the user's confirm
// and cancel signals. The link is the attempt's own: one receiver and one
// sender at a time; `poke` may come from any thread.
//
//   auto link = connect_pair_relay(endpoint, label, deadline, control);
//   if (!link) return finish(link.error());
//   auto event = (*link)->recv(deadline);       // RelayEvent, TimedOut or Poked
//   (void)(*link)->send_frame(frame);
//   (*link)->close(std::chrono::seconds(5));
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "app/sync/endpoint/sync_endpoint.h"
#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/pairing/pairing_failure.h"
#include "vorma-sync-core/pairing/relay_event.h"

namespace vorma::app::sync {

class WatchedByte;

using SteadyTime = std::chrono::steady_clock::time_point;

// The receive's deadline passed with nothing ready.
struct RelayTimedOut {};
// `poke` was called since the last receive returned (each poke is seen once).
struct RelayPoked {};
using RelayReceive = std::variant<vorma::sync::RelayEvent, RelayTimedOut, RelayPoked>;

// The largest WebSocket message either way.
inline constexpr std::size_t kRelayMessageLimit = 65536;

class RelayLink {
public:
  // Closes the connection if `close` has not.
  virtual ~RelayLink() = default;
  // The next relay event (peer arrived, a binary frame, the end), skipping
  // other text, ping and pong messages; or the deadline passing; or a poke.
  virtual RelayReceive recv(SteadyTime deadline) = 0;
  // One binary message: "pairing frame too large" over 65,536 bytes
  // (nothing sent), "relay send: " and the cause when sending fails.
  virtual std::expected<void, std::string> send_frame(vorma::sync::ByteView frame) = 0;
  // Wakes a waiting `recv` (or the next one) with `RelayPoked`.
  virtual void poke() = 0;
  // Sends a close message without a close frame and flushes it, waiting at
  // most `limit`; later calls do nothing.
  virtual void close(std::chrono::milliseconds limit) = 0;
};

// Opens "/v1/pair/{label}/ws" on the server's relay ("wss://" for https,
// "ws://" for http only while TLS is not required), with the user agent
// "vorma-linux/" and the version, the connection attempt limited to 30 s.
// Failures: Broken "sync: the server address must use https", "relay url: …",
// "relay user agent: …", "relay tls: …", "relay connect timed out",
// "relay connect: …"; WrongCode for a 404 answer; Expired when `deadline`
// passes first; Cancelled when `control` reads 2 first.
std::expected<std::unique_ptr<RelayLink>, vorma::sync::PairingFailure>
connect_pair_relay(const SyncEndpoint& endpoint, std::string_view label, SteadyTime deadline,
                   const WatchedByte& control);

// The connection attempt's own limit, when it is not the 30 s above.
std::expected<std::unique_ptr<RelayLink>, vorma::sync::PairingFailure>
connect_pair_relay(const SyncEndpoint& endpoint, std::string_view label, SteadyTime deadline,
                   const WatchedByte& control, std::chrono::milliseconds connect_limit);

inline constexpr std::chrono::seconds kRelayConnectLimit{30};

// The relay URL for the label, or the Broken failure of the address rules.
std::expected<std::string, vorma::sync::PairingFailure> pair_relay_url(const SyncEndpoint& endpoint,
                                                                       std::string_view label);

} // namespace vorma::app::sync
