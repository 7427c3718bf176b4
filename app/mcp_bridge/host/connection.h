// One accepted bridge connection: one request line read within a deadline,
// one reply line written, then closed. It runs on the runtime's workers
// without holding a thread while it waits (for the line, the tool, the
// client taking the reply).
//
//   serve_bridge_connection(app, accepted_fd, BridgeCaller::Ordinary, {});
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "app/mcp_bridge/host/request_gate.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::mcp_bridge {

inline constexpr std::string_view kListenerTarget = "vorma_app::mcp_bridge::listener";

struct ConnectionLimits {
  // The whole request line must arrive within this.
  std::chrono::milliseconds request_deadline{10'000};
  // A reply the client does not take within this ends the connection.
  std::chrono::milliseconds reply_deadline{30'000};
  // A longer request line ends the connection unanswered; the cap leaves
  // room for the longest arguments of the write tools.
  std::size_t max_request_bytes = std::size_t{4} << 20;
};

// Takes over `fd`, a connected stream socket, and serves it. A line that does
// not arrive in time, is too long or does not decode ends the connection with
// no reply and no activity row; each ending with an error is logged at debug
// level as "[mcp-bridge] connection error: " and the reason. A client that
// hangs up before its reply (a cancelled call) ends a transcript wait and a
// tool not yet started; its row records the call as cancelled.
void serve_bridge_connection(AppHandle& app, int fd, BridgeCaller caller,
                             const ConnectionLimits& limits);

} // namespace vorma::app::mcp_bridge
