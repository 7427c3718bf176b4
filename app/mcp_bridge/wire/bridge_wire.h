// The records that cross the MCP bridge: one request line from an MCP session
// to the running application, one reply line back. Each line is one compact
// JSON object and a line feed; unions are tagged by "kind" (an import refusal
// by "reason"); every reply carries the application's "bootId" last.
//
//   BridgeRequest request{.client = McpClient{"Claude", "1.0"},
//                         .message = msg::ReadTool{"find-meetings", Json::object()}};
//   auto line = write_bridge_request(request);     // {"client":…,"kind":"readTool",…}\n
//   auto reply = read_mcp_reply(answer_line);      // Stamped<McpReply>
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::mcp_bridge {

// The outside AI client on whose behalf a request is made.
struct McpClient {
  std::string name;
  std::optional<std::string> version;
  bool operator==(const McpClient&) const = default;
};

// The surface of one MCP session: what it lists, what it may run, and which
// kind of bridge request its tool calls become.
struct Mode {
  enum class Kind { Owner, Library, Remote };
  Kind kind = Kind::Owner;
  // Whether a remote client may change the library; false for the other kinds.
  bool writes = false;

  static Mode owner() { return {Kind::Owner, false}; }
  static Mode library() { return {Kind::Library, false}; }
  static Mode remote(bool writes) { return {Kind::Remote, writes}; }
  bool operator==(const Mode&) const = default;
};

// The request kinds, in declaration order (a reader also takes a kind given as
// its position in this order).
namespace msg {
struct McpTool {
  std::string name;
  Json args;
};
struct ReadTool {
  std::string name;
  Json args;
};
struct RemoteTool {
  std::string name;
  Json args;
  bool writes = false;
};
struct McpPrompt {
  std::string name;
  Json args;
};
struct McpResourceRead {
  std::string uri;
};
struct McpResourceList {};
struct StartImport {
  std::string file_path;
  std::optional<std::string> title;
};
struct ListSurface {
  Mode mode;
};
} // namespace msg

using BridgeMessage =
    std::variant<msg::McpTool, msg::ReadTool, msg::RemoteTool, msg::McpPrompt, msg::McpResourceRead,
                 msg::McpResourceList, msg::StartImport, msg::ListSurface>;

struct BridgeRequest {
  std::optional<McpClient> client;
  BridgeMessage message;
};

struct ResourceEntry {
  std::string uri;
  std::string name;
  std::string description;
  bool operator==(const ResourceEntry&) const = default;
};

// The reply kinds of tool, prompt and resource requests, in declaration order.
namespace reply {
struct Structured {
  Json value;
};
struct Text {
  std::string message;
  bool is_error = false;
};
struct Prompt {
  std::string text;
  std::optional<std::string> description;
};
struct Resource {
  std::string uri;
  std::string text;
};
struct ResourceList {
  std::vector<ResourceEntry> entries;
};
struct NotFound {
  std::string message;
};
struct Failed {
  std::string message;
};
} // namespace reply

using McpReply = std::variant<reply::Structured, reply::Text, reply::Prompt, reply::Resource,
                              reply::ResourceList, reply::NotFound, reply::Failed>;

// The tools and prompts a session offers: arrays of the protocol's `Tool` and
// `Prompt` objects, served exactly as listed.
struct Surface {
  Json tools = Json::array();
  Json prompts = Json::array();
  bool operator==(const Surface&) const = default;
};

struct ImportRejection {
  enum class Reason { Busy, ModelsNotReady, BadFile, Unavailable, Unknown };
  Reason reason = Reason::Unknown;
  // Said only for BadFile and Unavailable.
  std::string message;
  bool operator==(const ImportRejection&) const = default;
};

// The answer to `startImport`: the new meeting's id, or why it was refused.
struct ImportReply {
  std::optional<std::string> meeting_id;
  std::optional<ImportRejection> rejection;
  bool operator==(const ImportReply&) const = default;
};

// A reply payload and the boot identifier it came with (none when absent or null).
template <class Payload> struct Stamped {
  Payload payload;
  std::optional<std::string> boot_id;
};

// The mode as its tagged object: {"kind":"owner"}, {"kind":"remote","writes":true}.
OrderedJson mode_json(const Mode& mode);

// The complete request line, final line feed included.
Result<std::string> write_bridge_request(const BridgeRequest& request);

// The longest request line the application takes: room for the longest
// arguments of the write tools, and no more.
inline constexpr std::size_t kMaxBridgeRequestBytes = 4 * 1024 * 1024;

// One request line as the application reads it: white space trimmed, exactly
// one object, no repeated key, a known kind with its fields, at most
// kMaxBridgeRequestBytes.
Result<BridgeRequest> read_bridge_request(std::string_view line);

// Reply lines: the payload's keys in their fixed order, then "bootId", then a
// line feed.
std::string write_reply_line(const McpReply& payload, std::string_view boot_id);
std::string write_reply_line(const Surface& payload, std::string_view boot_id);
std::string write_reply_line(const ImportReply& payload, std::string_view boot_id);

// Reply lines as a session reads them; errors describe the fault.
Result<Stamped<McpReply>> read_mcp_reply(std::string_view line);
Result<Stamped<Surface>> read_surface_reply(std::string_view line);
Result<Stamped<ImportReply>> read_import_reply(std::string_view line);

// The reply's kind and fields, for diagnostics only.
std::string describe_reply(const McpReply& payload);

} // namespace vorma::app::mcp_bridge
