// A relay for the link's tests: the WebSocket test relay (plain or behind
// TLS, answering the upgrade as the test says), reached through a sync server
// address. The test then acts as the relay: sends texts, frames, pings and
// closes with a reason of its choice, and sees the frames and the close the
// link sent.
//
//   ScriptedRelay relay;  // or (Security::Tls), (Security::Plain, Upgrade::NotFound)
//   auto link = connect_pair_relay(relay.endpoint(), "ABCD2345", deadline, control);
//   auto peer = relay.peer(0);
//   peer->send_text(R"({"t":"peer"})");
//   peer->close("expired");
#pragma once

#include <fmt/core.h>

#include "app/http/testing/websocket_test_relay.h"
#include "app/sync/endpoint/sync_endpoint.h"

namespace vorma::app::sync::testing {

using ScriptedPeer = http::testing::WebSocketTestPeer;

class ScriptedRelay : public http::testing::WebSocketTestRelay {
public:
  using WebSocketTestRelay::WebSocketTestRelay;

  // The sync server address that leads to this relay.
  SyncEndpoint endpoint() const {
    if (tls()) return {fmt::format("https://localhost:{}", port()), true};
    return {fmt::format("http://127.0.0.1:{}", port()), false};
  }
};

} // namespace vorma::app::sync::testing
