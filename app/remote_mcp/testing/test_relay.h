// A relay server for tests: the WebSocket test relay (plain or behind TLS
// with a certificate for "localhost"), reached through a relay address. Each
// connection becomes a peer that keeps its handshake request and the texts it
// received, and sends what the test gives it.
//
//   TestRelay relay(TestRelay::Security::Tls);
//   ::setenv("SSL_CERT_FILE", relay.write_ca_bundle(dir / "ca.pem").c_str(), 1);
//   auto peer = relay.peer(0);
//   EXPECT_EQ(peer->header("authorization"), "Bearer …");
//   peer->send_text(R"({"t":"code","code":"X"})");
#pragma once

#include <cstddef>

#include "app/http/testing/websocket_test_relay.h"
#include "app/remote_mcp/relay_address.h"

namespace vorma::app::remote_mcp::testing {

using RelayPeer = http::testing::WebSocketTestPeer;

class TestRelay : public http::testing::WebSocketTestRelay {
public:
  explicit TestRelay(Security security = Security::Plain) : WebSocketTestRelay(security) {}

  RelayEndpoint endpoint() const {
    if (tls()) return {true, "localhost", port()};
    return {false, "127.0.0.1", port()};
  }
  // Connections whose handshake succeeded so far, without waiting.
  std::size_t handshakes() const { return requests(); }
};

} // namespace vorma::app::remote_mcp::testing
