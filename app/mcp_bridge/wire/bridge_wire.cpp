// Writing the bridge's lines: keys in their fixed order, compact, one line feed.
#include "app/mcp_bridge/wire/bridge_wire.h"

#include <exception>
#include <type_traits>

#include <fmt/core.h>

#include "app/mcp_bridge/wire/internal/wire_names.h"

namespace vorma::app::mcp_bridge {

namespace {

using internal::kMessageKinds;
using internal::kModeKinds;
using internal::kRejectionReasons;
using internal::kReplyKinds;

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };

OrderedJson client_json(const McpClient& client) {
  OrderedJson object = {{"name", client.name}};
  if (client.version) object["version"] = *client.version;
  return object;
}

// The message's own fields after "kind", in the wire format's order.
void add_message_fields(OrderedJson& line, const BridgeMessage& message) {
  std::visit(Overloaded{
                 [&](const msg::McpTool& m) {
                   line["name"] = m.name;
                   line["args"] = m.args;
                 },
                 [&](const msg::ReadTool& m) {
                   line["name"] = m.name;
                   line["args"] = m.args;
                 },
                 [&](const msg::RemoteTool& m) {
                   line["name"] = m.name;
                   line["args"] = m.args;
                   line["writes"] = m.writes;
                 },
                 [&](const msg::McpPrompt& m) {
                   line["name"] = m.name;
                   line["args"] = m.args;
                 },
                 [&](const msg::McpResourceRead& m) { line["uri"] = m.uri; },
                 [&](const msg::McpResourceList&) {},
                 [&](const msg::StartImport& m) {
                   line["filePath"] = m.file_path;
                   if (m.title) line["title"] = *m.title;
                 },
                 [&](const msg::ListSurface& m) { line["mode"] = mode_json(m.mode); },
             },
             message);
}

OrderedJson reply_fields(const McpReply& payload) {
  OrderedJson object = {{"kind", kReplyKinds[payload.index()]}};
  std::visit(Overloaded{
                 [&](const reply::Structured& r) { object["value"] = r.value; },
                 [&](const reply::Text& r) {
                   object["message"] = r.message;
                   object["isError"] = r.is_error;
                 },
                 [&](const reply::Prompt& r) {
                   object["text"] = r.text;
                   if (r.description) object["description"] = *r.description;
                 },
                 [&](const reply::Resource& r) {
                   object["uri"] = r.uri;
                   object["text"] = r.text;
                 },
                 [&](const reply::ResourceList& r) {
                   OrderedJson entries = OrderedJson::array();
                   for (const ResourceEntry& entry : r.entries)
                     entries.push_back({{"uri", entry.uri},
                                        {"name", entry.name},
                                        {"description", entry.description}});
                   object["entries"] = std::move(entries);
                 },
                 [&](const reply::NotFound& r) { object["message"] = r.message; },
                 [&](const reply::Failed& r) { object["message"] = r.message; },
             },
             payload);
  return object;
}

// A reply cannot fail to be written: text that is not UTF-8 goes out with
// U+FFFD in place of its bad bytes.
std::string stamped_line(OrderedJson object, std::string_view boot_id) {
  object["bootId"] = boot_id;
  std::string line = object.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  line += '\n';
  return line;
}

} // namespace

OrderedJson mode_json(const Mode& mode) {
  OrderedJson object = {{"kind", kModeKinds[static_cast<std::size_t>(mode.kind)]}};
  if (mode.kind == Mode::Kind::Remote) object["writes"] = mode.writes;
  return object;
}

Result<std::string> write_bridge_request(const BridgeRequest& request) {
  OrderedJson line = OrderedJson::object();
  if (request.client) line["client"] = client_json(*request.client);
  line["kind"] = kMessageKinds[request.message.index()];
  add_message_fields(line, request.message);
  try {
    std::string text = line.dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
    text += '\n';
    return text;
  } catch (const std::exception& ex) {
    return fail("cannot write the bridge request as JSON: {}", ex.what());
  }
}

std::string write_reply_line(const McpReply& payload, std::string_view boot_id) {
  return stamped_line(reply_fields(payload), boot_id);
}

std::string write_reply_line(const Surface& payload, std::string_view boot_id) {
  return stamped_line({{"tools", payload.tools}, {"prompts", payload.prompts}}, boot_id);
}

std::string write_reply_line(const ImportReply& payload, std::string_view boot_id) {
  OrderedJson rejection = nullptr;
  if (payload.rejection) {
    const auto reason = payload.rejection->reason;
    rejection = {{"reason", kRejectionReasons[static_cast<std::size_t>(reason)]}};
    if (reason == ImportRejection::Reason::BadFile ||
        reason == ImportRejection::Reason::Unavailable)
      rejection["message"] = payload.rejection->message;
  }
  return stamped_line({{"meetingId", optional_json(payload.meeting_id)}, {"rejection", rejection}},
                      boot_id);
}

std::string describe_reply(const McpReply& payload) {
  constexpr std::size_t kLimit = 300;
  OrderedJson fields = reply_fields(payload);
  fields.erase("kind");
  std::string text =
      fmt::format("{} {}", kReplyKinds[payload.index()],
                  fields.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
  if (text.size() > kLimit) {
    std::size_t cut = kLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      --cut;
    text.resize(cut);
    text += "…";
  }
  return text;
}

} // namespace vorma::app::mcp_bridge
