// One WebSocket connection to the relay server, behind a small interface so
// that the WebSocket library stays inside one source file. Opening covers TCP,
// TLS (the system's certificates, honouring SSL_CERT_FILE, with a host-name
// check) and the handshake, 15 seconds in all; the handshake adds only the
// Authorization header. Frames arrive on the connection's own thread.
//
//   auto connector = websocket_relay_connector();
//   auto connection = connector->connect(request, [&](RelayFrame frame) { inbox.push(frame); });
//   if (connection) (*connection)->send_text("ping");
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/remote_mcp/relay_address.h"
#include "vorma-core/error.h"

namespace vorma::app::remote_mcp {

struct RelayFrame {
  enum class Kind {
    Text,  // a text frame, its text in `text`
    Other, // a binary, ping or pong frame: a sign of life, nothing more
    Ended, // a close frame, the end of the stream or a read error; the last frame
  };
  Kind kind = Kind::Text;
  std::string text;
};
using FrameHandler = std::function<void(RelayFrame)>;

class RelayConnection {
public:
  // Closes the connection if `close` has not.
  virtual ~RelayConnection() = default;
  // Sends one text frame and flushes it; false when that fails or takes over
  // 75 seconds. One sender at a time.
  virtual bool send_text(std::string_view text) = 0;
  // Sends a close frame (a failure there is ignored) and ends the connection;
  // no frame reaches the handler afterwards.
  virtual void close() = 0;
};

struct RelayConnectRequest {
  RelayEndpoint endpoint;
  std::string target;        // "/link/connect?id=…"
  std::string authorization; // "Bearer …"; a secret, never logged
};

class RelayConnector {
public:
  virtual ~RelayConnector() = default;
  // The open connection, or the failure's text: "timed out", "failed to parse
  // header value", "tls: " and the TLS library's error, or the WebSocket
  // library's own.
  virtual Result<std::unique_ptr<RelayConnection>> connect(const RelayConnectRequest& request,
                                                           FrameHandler on_frame) = 0;
};

// The real connector over Boost.Beast.
std::shared_ptr<RelayConnector> websocket_relay_connector();

} // namespace vorma::app::remote_mcp
