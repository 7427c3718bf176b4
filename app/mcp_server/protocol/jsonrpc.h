// The MCP protocol over any byte stream carrying one JSON-RPC 2.0 message per
// line (standard input and output, a remote session's in-memory pipe). The
// session opens with the client's `initialize` (a `ping` may come first);
// after it requests run concurrently and each gets exactly one answer, unless
// the client cancels it with `notifications/cancelled`; -32700 answers a line
// that is not JSON, -32600 one that is not a JSON-RPC message or is too long.
//
//   auto handler = std::make_shared<McpServerHandler>(context);
//   auto served = serve_jsonrpc(fd_line_source(0), fd_line_sink(1), handler);
//   if (!served) report(served.error().message);     // the handshake failed
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::mcp_server {

inline constexpr std::size_t kMaxMessageBytes = std::size_t{4} << 20;
// Objects and arrays nested deeper than this are refused as unreadable.
inline constexpr std::size_t kMaxMessageDepth = 128;

// The error codes of JSON-RPC and MCP.
namespace rpc_code {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kResourceNotFound = -32002;
} // namespace rpc_code

struct RpcError {
  int code = rpc_code::kInternalError;
  std::string message;
};

// A request's result as it is answered: its value and, for members of that
// object whose compact text is already written (a tool's structured value,
// whose text the result also carries as content), the text, which the answer
// line uses instead of writing the member a second time. The line is the
// same either way.
struct RpcValue {
  RpcValue(Json json) : value(std::move(json)) {} // NOLINT: any value is a result
  RpcValue(Json json, std::string member, std::string text)
      : value(std::move(json)), written_member(std::move(member)), written_text(std::move(text)) {}

  Json value;
  std::string written_member; // empty: none
  std::string written_text;   // the compact text of value[written_member]

  // Results are alike when their values are: the written text only saves
  // writing a member again.
  friend bool operator==(const RpcValue& a, const RpcValue& b) { return a.value == b.value; }
};
using RpcResult = std::expected<RpcValue, RpcError>;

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
  // Sends a notification ahead of any answer still to come; dropped when the
  // client has gone. `params` null sends none.
  virtual void notify(std::string_view method, Json params) = 0;
  // Requested once the client cancels the request; its answer is then
  // dropped, so work still waiting on the application may stop at once.
  virtual std::stop_token cancellation() const { return {}; }
};

class RpcHandler {
public:
  virtual ~RpcHandler() = default;
  // Runs on a worker thread of the session; any number at once. `params` is
  // always an object. An exception that escapes becomes -32603.
  virtual RpcResult handle_request(std::string_view method, const Json& params, RpcPeer& peer) = 0;
  // Every notification of the client; the session has already acted on
  // `notifications/cancelled`.
  virtual void handle_notification(std::string_view /*method*/, const Json& /*params*/) {}
};

struct ServeOptions {
  // Requests running at once; further ones wait for a free worker.
  std::size_t max_in_flight = 64;
  // Requested: stop reading, drop the answers still to come and return.
  std::stop_token stop;
};

// Serves one session: the first request other than `ping` must be
// `initialize`, answered before anything else is read; notifications before it
// are ignored, as they are after it. Then serves until the
// input ends (every running request is answered first), a write fails or
// `options.stop` is requested. A cancel names its request by JSON value (the
// string "4" is not the number 4); one for an id that is unknown or already
// answered is ignored. The error says why the handshake failed: the input
// ended or stopped first, or another request (or an unreadable line, or a
// client's answer) came before `initialize`.
Status serve_jsonrpc(std::shared_ptr<LineSource> source, std::shared_ptr<LineSink> sink,
                     std::shared_ptr<RpcHandler> handler, ServeOptions options = {});

// Lines of a file descriptor, each capped at `max_line` bytes; reads ride out
// EINTR, and `next` returns promptly once its stop token is requested.
std::shared_ptr<LineSource> fd_line_source(int fd, std::size_t max_line = kMaxMessageBytes);
// Lines to a file descriptor; false once writing fails (a closed pipe).
std::shared_ptr<LineSink> fd_line_sink(int fd);

} // namespace vorma::app::mcp_server
