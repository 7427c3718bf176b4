// A JSON-RPC 2.0 server over any byte stream carrying one message per line
// (standard input and output, a remote session's in-memory pipe). Requests
// run concurrently and each gets exactly one answer; -32700 answers a line
// that is not JSON, -32600 one that is not a JSON-RPC message or is too long.
//
//   auto handler = std::make_shared<McpServerHandler>(context);
//   serve_jsonrpc(fd_line_source(0), fd_line_sink(1), handler);   // until input ends
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "vorma-core/json.h"

namespace vorma::app::mcp_server {

inline constexpr std::size_t kMaxMessageBytes = std::size_t{4} << 20;

struct RpcError {
  int code = -32603;
  std::string message;
};
using RpcResult = std::expected<Json, RpcError>;

// One line of input, without its line feed. A line over the cap arrives as
// `too_long` with no text: it was skipped to its end.
struct InboundLine {
  std::string text;
  bool too_long = false;
};

class LineSource {
public:
  virtual ~LineSource() = default;
  // The next line; nothing at the end of input or once `stop` is requested.
  virtual std::optional<InboundLine> next(std::stop_token stop) = 0;
};

class LineSink {
public:
  virtual ~LineSink() = default;
  // Writes one message and its line feed; may wait while the reader is slow.
  // False once the reader is gone. Called by one writer at a time.
  virtual bool write(std::string_view line) = 0;
};

// What a request handler may send its client while it works.
class RpcPeer {
public:
  virtual ~RpcPeer() = default;
  // Queues a notification; dropped when the client has gone.
  virtual void notify(std::string_view method, Json params) = 0;
};

class RpcHandler {
public:
  virtual ~RpcHandler() = default;
  // Runs on a worker thread of the session; any number at once.
  virtual RpcResult handle_request(std::string_view method, const Json& params, RpcPeer& peer) = 0;
  virtual void handle_notification(std::string_view /*method*/, const Json& /*params*/) {}
};

struct ServeOptions {
  // Requests running at once; further ones wait for a free worker.
  std::size_t max_in_flight = 64;
  // Requested: stop reading, drop the answers still to come and return.
  std::stop_token stop;
};

// Serves until the input ends (then every running request is answered first)
// or `options.stop` is requested.
void serve_jsonrpc(std::shared_ptr<LineSource> source, std::shared_ptr<LineSink> sink,
                   std::shared_ptr<RpcHandler> handler, ServeOptions options = {});

// Lines of a file descriptor, each capped at `max_line` bytes.
std::shared_ptr<LineSource> fd_line_source(int fd, std::size_t max_line = kMaxMessageBytes);
// Lines to a file descriptor; false once writing fails (a closed pipe).
std::shared_ptr<LineSink> fd_line_sink(int fd);

} // namespace vorma::app::mcp_server
