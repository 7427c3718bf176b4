/*
 * Sorts one input line into a request, a notification, something to ignore or an error to send
 * back, and builds the lines that go out. Reading checks size, then JSON syntax, then the object's
 * members, and the first check that fails decides the error. Outgoing lines are fixed envelopes
 * filled with compactly dumped values; the line feed is left to the sink.
 */
#include "app/mcp_server/protocol/internal/rpc_message.h"

#include <fmt/core.h>

#include "vorma-core/strict_json.h"

namespace vorma::app::mcp_server::internal {
namespace {

UnreadableMessage invalid_request(Json id, std::string why) {
  return {std::move(id), {rpc_code::kInvalidRequest, "Invalid Request: " + std::move(why)}};
}

// MCP ids are strings or numbers; null, booleans and structures are refused.
bool is_valid_id(const Json& id) { return id.is_string() || id.is_number(); }

// Indent -1 keeps the output on one line, and line feeds inside strings are escaped, so a value
// cannot split a message. The `replace` handler keeps invalid UTF-8 from throwing.
std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

RpcMessage read_object(const Json& message) {
  const auto id_member = message.find("id");
  const bool has_id = id_member != message.end();
  // Taken first so that later errors can carry it: `{"id":7,"jsonrpc":"1.0"}` is refused under id
  // 7, while an id of `[1]` gives null.
  const Json id = has_id && is_valid_id(*id_member) ? *id_member : Json(nullptr);

  const auto version = message.find("jsonrpc");
  if (version == message.end() || !version->is_string() || *version != "2.0")
    return invalid_request(id, "`jsonrpc` must be \"2.0\"");

  const auto method = message.find("method");
  if (method == message.end()) {
    // A client's answer to us must not be answered in turn. Any `id` counts here, even null.
    if (has_id && (message.contains("result") || message.contains("error")))
      return IgnoredMessage{};
    return invalid_request(id, "the message has no `method`");
  }
  if (!method->is_string()) return invalid_request(id, "`method` must be a string");
  // An explicit null id is present but invalid, so the message is refused rather than taken for a
  // notification.
  if (has_id && !is_valid_id(*id_member))
    return invalid_request(nullptr, "`id` must be a string or a number");

  // Missing and null `params` both become `{}`, which keeps the promise that handlers get an
  // object.
  Json params = Json::object();
  if (const auto given = message.find("params"); given != message.end() && !given->is_null()) {
    if (given->is_array()) {
      if (!has_id) return IgnoredMessage{}; // a notification nobody can be told about
      return UnreadableMessage{id,
                               {rpc_code::kInvalidParams, "Invalid params: expected an object"}};
    }
    // A scalar such as `"params":3` is an invalid request, with or without an id; an array gives
    // invalid params, and only when there is an id to answer.
    if (!given->is_object()) return invalid_request(id, "`params` must be an object");
    params = *given;
  }
  if (has_id) return RequestMessage{id, method->get<std::string>(), std::move(params)};
  return NotificationMessage{method->get<std::string>(), std::move(params)};
}

} // namespace

RpcMessage read_rpc_message(const InboundLine& line) {
  // A skipped line arrives with empty text, so without the flag it would be reported as a parse
  // error. The size test covers sources that do not set the flag.
  if (line.too_long || line.text.size() > kMaxMessageBytes)
    return invalid_request(nullptr,
                           fmt::format("a message may hold at most {} bytes", kMaxMessageBytes));
  auto parsed =
      parse_strict_json(line.text, {.max_depth = kMaxMessageDepth, .max_bytes = kMaxMessageBytes});
  if (!parsed)
    return UnreadableMessage{nullptr,
                             {rpc_code::kParseError, "Parse error: " + parsed.error().message}};
  if (parsed->is_array())
    return invalid_request(nullptr, "batches are not supported; send one message per line");
  if (!parsed->is_object()) return invalid_request(nullptr, "a message is one JSON object");
  return read_object(*parsed);
}

// The object as `dump_compact` writes it (members in key order), with the
// member whose text is already written copied in rather than written again.
std::string object_with_written_member(const RpcValue& result) {
  std::string out = "{";
  for (auto member = result.value.begin(); member != result.value.end(); ++member) {
    // Past the opening brace, a size above 1 means a member is already written.
    if (out.size() > 1) out += ',';
    out += dump_compact(Json(member.key()));
    out += ':';
    if (member.key() == result.written_member)
      out += result.written_text;
    else
      out += dump_compact(member.value());
  }
  return out + "}";
}

std::string result_line(const Json& id, const RpcValue& result) {
  // The ready text is used only if its member exists in an object value. It is copied unchecked,
  // so it must be that member's compact JSON.
  const bool written = !result.written_member.empty() && result.value.is_object() &&
                       result.value.contains(result.written_member);
  // Doubled braces are literal in fmt: id 7 and value `{}` give
  // `{"jsonrpc":"2.0","id":7,"result":{}}`.
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{}}})", dump_compact(id),
                     written ? object_with_written_member(result) : dump_compact(result.value));
}

std::string error_line(const Json& id, const RpcError& error) {
  const Json body = {{"code", error.code}, {"message", error.message}};
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"error":{}}})", dump_compact(id),
                     dump_compact(body));
}

std::string answer_line(const Json& id, const RpcResult& answer) {
  return answer ? result_line(id, *answer) : error_line(id, answer.error());
}

std::string notification_line(std::string_view method, const Json& params) {
  const std::string name = dump_compact(Json(std::string(method)));
  // Null leaves `params` out, whereas an empty object is written as `{}`.
  if (params.is_null()) return fmt::format(R"({{"jsonrpc":"2.0","method":{}}})", name);
  return fmt::format(R"({{"jsonrpc":"2.0","method":{},"params":{}}})", name, dump_compact(params));
}

} // namespace vorma::app::mcp_server::internal
