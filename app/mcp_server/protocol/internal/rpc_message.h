// One JSON-RPC 2.0 line, read and written: what a client's line is (a request,
// a notification, an answer to us, or something unreadable with the error
// that answers it), and the lines the server writes back.
//
//   auto message = read_rpc_message(line);
//   if (auto* bad = std::get_if<UnreadableMessage>(&message))
//     sink.write(error_line(bad->id, bad->error));
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "app/mcp_server/protocol/jsonrpc.h"
#include "vorma-core/json.h"

namespace vorma::app::mcp_server::internal {

struct RequestMessage {
  Json id; // a string or a number, echoed as given
  std::string method;
  Json params; // always an object
};

struct NotificationMessage {
  std::string method;
  Json params; // always an object
};

// Dropped unanswered: a result or an error from the client (this server asks
// nothing), or a notification whose params cannot be read.
struct IgnoredMessage {};

struct UnreadableMessage {
  Json id; // the request's id when it could be read, else null
  RpcError error;
};

using RpcMessage =
    std::variant<RequestMessage, NotificationMessage, IgnoredMessage, UnreadableMessage>;

// Never throws: any line gives one of the four.
RpcMessage read_rpc_message(const InboundLine& line);

// Compact lines without their line feed; text that is not valid UTF-8 is
// written with U+FFFD in its place.
std::string result_line(const Json& id, const RpcValue& result);
std::string error_line(const Json& id, const RpcError& error);
std::string answer_line(const Json& id, const RpcResult& answer);
std::string notification_line(std::string_view method, const Json& params);

} // namespace vorma::app::mcp_server::internal
