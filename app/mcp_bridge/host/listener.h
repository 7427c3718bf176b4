// The bridge listener: the running application's Unix socket for its
// library's MCP bridge, bound once per process under the first-instance
// lock, accepting clients on the runtime's workers and serving each
// connection on its own (one request, one reply). Peers of another user are
// closed unanswered; a peer inside an assistant agent job is held to the
// library surface.
//
//   start_bridge_listener(app, *state);                       // the boot row
//   auto listener = BridgeListener::start(app, socket_path);   // tests: stop() when done
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/mcp_bridge/host/connection.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
struct AppState;
} // namespace vorma::app

namespace vorma::app::mcp_bridge {

struct BridgeListenerOptions {
  ConnectionLimits limits;
  // The pause after each of the first four failed accepts in a row.
  std::chrono::milliseconds accept_pause{200};
};

class BridgeListener {
public:
  // Takes the socket's lock, removes a stale socket, binds (socket 0600) and
  // starts accepting; logs "[mcp-bridge] listening for vorma_mcp requests".
  // On failure logs "[mcp-bridge] bind failed: " and the reason, and gives it.
  static Result<std::shared_ptr<BridgeListener>>
  start(AppHandle& app, const std::filesystem::path& socket, BridgeListenerOptions options = {});

  ~BridgeListener();
  BridgeListener(const BridgeListener&) = delete;
  BridgeListener& operator=(const BridgeListener&) = delete;

  // Stops accepting, removes the socket and lets the lock go; connections
  // already accepted are served to their end. Waits for the listener's
  // strand, so it is called from outside the runtime's workers.
  void stop();

  struct Impl;

private:
  explicit BridgeListener(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

// The boot row: the listener on the socket of the state's data folder, left
// running for the life of the process. Without a data folder it warns "[mcp-bridge] no data
// dir; listener not started"; a failure to bind is logged and does not stop
// start-up.
Status start_bridge_listener(AppHandle& app, const AppState& state);

} // namespace vorma::app::mcp_bridge
