// Reading the bridge's lines: the host's request reader and the session's
// reply readers, all through the strict JSON reader.
#include <array>
#include <utility>

#include "app/mcp_bridge/wire/bridge_wire.h"
#include "app/mcp_bridge/wire/internal/wire_fields.h"
#include "app/mcp_bridge/wire/internal/wire_names.h"
#include "app/text/unicode.h"
#include "vorma-core/strict_json.h"

namespace vorma::app::mcp_bridge {

namespace {

using internal::kMessageKinds;
using internal::kModeKinds;
using internal::kRejectionReasons;
using internal::kReplyKinds;
using internal::read_tag;
using internal::record_object;
using internal::WireFields;

// The order is part of the format: a record may also arrive as an array whose elements are matched
// to these names by position, so ["C","2"] reads as name "C" and version "2". Reordering the names
// would change what array input means without raising an error.
constexpr std::array<std::string_view, 2> kClientFields = {"name", "version"};
constexpr std::array<std::string_view, 3> kEntryFields = {"uri", "name", "description"};

// One JSON object from a line: its final line feed and the white space around
// it removed, nothing else after it.
Result<Json> read_line_object(std::string_view line, StrictJsonLimits limits,
                              std::string_view what) {
  // The trim covers more than the line feed, so a carriage return, a no-break space or a line
  // separator around the object is dropped too. The parser's byte limit is therefore measured on
  // the trimmed text.
  if (line.ends_with('\n')) line.remove_suffix(1);
  line = text::unicode_trim(line);
  // Checked before parsing, so that a blank line is reported by the name in `what` and not as a
  // syntax error.
  if (line.empty()) return fail("unexpected end of input: the {} line is empty", what);
  VORMA_ASSIGN_OR_RETURN(Json value, parse_strict_json(line, limits));
  if (!value.is_object())
    return fail("invalid type for the {}: expected an object, found {}", what,
                internal::json_type_name(value));
  return value;
}

// Takes "bootId" (a string or null) out of a reply; every other key is the payload's.
Result<std::optional<std::string>> take_boot_id(Json& reply) {
  // Absent and null both mean no identifier, while any other type except a string fails the whole
  // reply. The argument must already be an object, which read_line_object has established.
  const auto found = reply.find("bootId");
  if (found == reply.end()) return std::optional<std::string>();
  std::optional<std::string> boot_id;
  if (found->is_string())
    boot_id = found->get<std::string>();
  else if (!found->is_null())
    return fail("invalid type for `bootId` of reply: expected a string or null, found {}",
                internal::json_type_name(*found));
  // Erased last, because erasing invalidates `found`, and the string has been copied out by then.
  // A null "bootId" is removed as well.
  reply.erase(found);
  return boot_id;
}

// The common path of the three reply readers: parse the line, lift the boot identifier out, then
// hand the rest to `read_payload`. A faulty "bootId" thus fails the reply before its payload is
// looked at. A new payload reader has to match this function pointer's signature.
template <class Payload>
Result<Stamped<Payload>> read_stamped(std::string_view line,
                                      Result<Payload> (*read_payload)(const Json&)) {
  VORMA_ASSIGN_OR_RETURN(Json reply, read_line_object(line, {}, "reply"));
  VORMA_ASSIGN_OR_RETURN(auto boot_id, take_boot_id(reply));
  VORMA_ASSIGN_OR_RETURN(Payload payload, read_payload(reply));
  return Stamped<Payload>{std::move(payload), std::move(boot_id)};
}

// Accepts the object and the array form; record_object brings both to named fields, so the lookups
// below need not tell them apart. The name is required, the version may be missing.
Result<McpClient> read_client(const Json& value) {
  VORMA_ASSIGN_OR_RETURN(Json object, record_object(value, kClientFields, "McpClient"));
  WireFields fields(object, "McpClient");
  VORMA_ASSIGN_OR_RETURN(std::string name, fields.string("name"));
  VORMA_ASSIGN_OR_RETURN(auto version, fields.optional_string("version"));
  return McpClient{std::move(name), std::move(version)};
}

// Takes ["u","n","d"] as well as the object with named fields. Unlike a client's version, no field
// here may be left out.
Result<ResourceEntry> read_entry(const Json& value) {
  VORMA_ASSIGN_OR_RETURN(Json object, record_object(value, kEntryFields, "ResourceEntry"));
  WireFields fields(object, "ResourceEntry");
  VORMA_ASSIGN_OR_RETURN(std::string uri, fields.string("uri"));
  VORMA_ASSIGN_OR_RETURN(std::string name, fields.string("name"));
  VORMA_ASSIGN_OR_RETURN(std::string description, fields.string("description"));
  return ResourceEntry{std::move(uri), std::move(name), std::move(description)};
}

// Unlike a client or a resource entry, a mode has no array form. A "writes" sent with the owner or
// library kind is ignored, so {"kind":"library","writes":true} still gives a mode that cannot
// write; for the remote kind it is required.
Result<Mode> read_mode(const Json& value) {
  if (!value.is_object())
    return fail("invalid type for `mode`: expected an object, found {}",
                internal::json_type_name(value));
  WireFields fields(value, "mode");
  // The result is a position in kModeKinds, so the comparisons below depend on that table's order.
  // An unknown kind has already failed here, which leaves remote for whatever is neither 0 nor 1.
  VORMA_ASSIGN_OR_RETURN(std::size_t kind, read_tag(fields, "kind", kModeKinds));
  if (kind == 0) return Mode::owner();
  if (kind == 1) return Mode::library();
  VORMA_ASSIGN_OR_RETURN(bool writes, fields.boolean("writes"));
  return Mode::remote(writes);
}

// The JSON of "args": any value, required.
Result<Json> read_args(const WireFields& fields) {
  VORMA_ASSIGN_OR_RETURN(const Json* args, fields.required("args"));
  return *args;
}

// The case numbers are positions in kMessageKinds and must move together with it. A kind added to
// that table without a case here would fall into `default` and be read as a ListSurface.
Result<BridgeMessage> read_message(const WireFields& fields) {
  VORMA_ASSIGN_OR_RETURN(std::size_t kind, read_tag(fields, "kind", kMessageKinds));
  switch (kind) {
  // These three kinds have the same two fields and differ only in the type they build; kind 2
  // stands apart because it also carries "writes".
  case 0:
  case 1:
  case 3: {
    VORMA_ASSIGN_OR_RETURN(std::string name, fields.string("name"));
    VORMA_ASSIGN_OR_RETURN(Json args, read_args(fields));
    if (kind == 0) return msg::McpTool{std::move(name), std::move(args)};
    if (kind == 1) return msg::ReadTool{std::move(name), std::move(args)};
    return msg::McpPrompt{std::move(name), std::move(args)};
  }
  case 2: {
    VORMA_ASSIGN_OR_RETURN(std::string name, fields.string("name"));
    VORMA_ASSIGN_OR_RETURN(Json args, read_args(fields));
    // A missing "writes" means no permission to write, so leaving it out can never widen what the
    // request may do. A value that is present must be a boolean: "yes" is refused, not converted.
    bool writes = false;
    if (const Json* value = fields.find("writes")) {
      if (!value->is_boolean()) return fields.wrong_type("writes", *value, "a boolean");
      writes = value->get<bool>();
    }
    return msg::RemoteTool{std::move(name), std::move(args), writes};
  }
  case 4: {
    VORMA_ASSIGN_OR_RETURN(std::string uri, fields.string("uri"));
    return msg::McpResourceRead{std::move(uri)};
  }
  case 5: return msg::McpResourceList{};
  case 6: {
    VORMA_ASSIGN_OR_RETURN(std::string file_path, fields.string("filePath"));
    VORMA_ASSIGN_OR_RETURN(auto title, fields.optional_string("title"));
    return msg::StartImport{std::move(file_path), std::move(title)};
  }
  // Reached for position 7 alone, since read_tag has refused everything past the end of the table.
  default: {
    VORMA_ASSIGN_OR_RETURN(const Json* mode, fields.required("mode"));
    VORMA_ASSIGN_OR_RETURN(Mode read, read_mode(*mode));
    return msg::ListSurface{read};
  }
  }
}

// Works like read_message, with positions taken from kReplyKinds; `default` is position 6, the
// failed reply. Keys that the kind does not use are ignored.
Result<McpReply> read_reply_payload(const Json& payload) {
  WireFields fields(payload, "reply");
  VORMA_ASSIGN_OR_RETURN(std::size_t kind, read_tag(fields, "kind", kReplyKinds));
  switch (kind) {
  case 0: {
    // Required means present: a null value is a valid structured result, a missing key is not.
    VORMA_ASSIGN_OR_RETURN(const Json* value, fields.required("value"));
    return reply::Structured{*value};
  }
  case 1: {
    VORMA_ASSIGN_OR_RETURN(std::string message, fields.string("message"));
    // No default here, in contrast to "writes" of a remote tool: a text reply that does not say
    // whether it is an error is refused.
    VORMA_ASSIGN_OR_RETURN(bool is_error, fields.boolean("isError"));
    return reply::Text{std::move(message), is_error};
  }
  case 2: {
    VORMA_ASSIGN_OR_RETURN(std::string text, fields.string("text"));
    VORMA_ASSIGN_OR_RETURN(auto description, fields.optional_string("description"));
    return reply::Prompt{std::move(text), std::move(description)};
  }
  case 3: {
    VORMA_ASSIGN_OR_RETURN(std::string uri, fields.string("uri"));
    VORMA_ASSIGN_OR_RETURN(std::string text, fields.string("text"));
    return reply::Resource{std::move(uri), std::move(text)};
  }
  case 4: {
    VORMA_ASSIGN_OR_RETURN(const Json* entries, fields.required("entries"));
    if (!entries->is_array()) return fields.wrong_type("entries", *entries, "an array");
    reply::ResourceList list;
    // The first faulty entry fails the whole reply, so a caller never gets a shortened list. The
    // order of the entries is kept.
    for (const Json& entry : *entries) {
      VORMA_ASSIGN_OR_RETURN(ResourceEntry read, read_entry(entry));
      list.entries.push_back(std::move(read));
    }
    return list;
  }
  case 5: {
    VORMA_ASSIGN_OR_RETURN(std::string message, fields.string("message"));
    return reply::NotFound{std::move(message)};
  }
  default: {
    VORMA_ASSIGN_OR_RETURN(std::string message, fields.string("message"));
    return reply::Failed{std::move(message)};
  }
  }
}

// A list of the protocol's objects, each with its string "name" (and, for a
// tool, its object "inputSchema"), which the protocol requires.
Result<Json> read_definitions(const WireFields& fields, std::string_view key,
                              bool needs_input_schema) {
  VORMA_ASSIGN_OR_RETURN(const Json* list, fields.required(key));
  if (!list->is_array()) return fields.wrong_type(key, *list, "an array");
  // Counted by index because the error message names the position of the faulty definition,
  // starting at 0.
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& definition = (*list)[i];
    // The order of the tests matters: `contains` must come before `[]`, since looking up a missing
    // key on a const object is undefined behaviour in the JSON library.
    const bool valid =
        definition.is_object() && definition.contains("name") && definition["name"].is_string() &&
        (!needs_input_schema ||
         (definition.contains("inputSchema") && definition["inputSchema"].is_object()));
    if (!valid)
      return fail("invalid entry {} of `{}` of surface: expected an object with a string `name`{}",
                  i, key, needs_input_schema ? " and an object `inputSchema`" : "");
  }
  // The list is returned whole, so keys that are not checked here still reach the session.
  return *list;
}

Result<Surface> read_surface_payload(const Json& payload) {
  WireFields fields(payload, "surface");
  VORMA_ASSIGN_OR_RETURN(Json tools, read_definitions(fields, "tools", true));
  VORMA_ASSIGN_OR_RETURN(Json prompts, read_definitions(fields, "prompts", false));
  return Surface{std::move(tools), std::move(prompts)};
}

// Null pointer (no such key) and JSON null both mean that nothing was refused.
Result<std::optional<ImportRejection>> read_rejection(const Json* value) {
  if (value == nullptr || value->is_null()) return std::optional<ImportRejection>();
  if (!value->is_object())
    return fail("invalid type for `rejection` of import reply: expected an object or null, "
                "found {}",
                internal::json_type_name(*value));
  WireFields fields(*value, "rejection");
  VORMA_ASSIGN_OR_RETURN(const Json* reason, fields.required("reason"));
  ImportRejection rejection;
  // A reason this version does not know is a refusal it cannot explain.
  rejection.reason = ImportRejection::Reason::Unknown;
  // Only the type of the reason can fail the reply here. A string or position that read_tag does
  // not know, such as "tooLoud", leaves Unknown in place, and read_tag's error is dropped on
  // purpose. The cast needs kRejectionReasons in the order of the Reason enum: position 2 is
  // BadFile.
  if (reason->is_string() || reason->is_number_unsigned()) {
    if (auto known = read_tag(fields, "reason", kRejectionReasons))
      rejection.reason = static_cast<ImportRejection::Reason>(*known);
  } else {
    return fields.wrong_type("reason", *reason, "a string");
  }
  // For these two reasons the message is required; for the others it stays empty even if the line
  // carries one.
  if (rejection.reason == ImportRejection::Reason::BadFile ||
      rejection.reason == ImportRejection::Reason::Unavailable) {
    VORMA_ASSIGN_OR_RETURN(rejection.message, fields.string("message"));
  }
  return std::optional<ImportRejection>(std::move(rejection));
}

// Both keys may be absent or null, and the reader does not compare them with each other.
Result<ImportReply> read_import_payload(const Json& payload) {
  WireFields fields(payload, "import reply");
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, fields.optional_string("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto rejection, read_rejection(fields.find("rejection")));
  return ImportReply{std::move(meeting_id), std::move(rejection)};
}

} // namespace

Result<BridgeRequest> read_bridge_request(std::string_view line) {
  // The request is the one line read with an explicit size limit; replies use the parser's default
  // limits.
  VORMA_ASSIGN_OR_RETURN(Json object,
                         read_line_object(line, {.max_bytes = kMaxBridgeRequestBytes}, "request"));
  WireFields fields(object, "request");
  BridgeRequest request;
  // A missing client and a null one both leave the request without a client. One that is present
  // but malformed fails the request, even when the message itself is good.
  if (const Json* client = fields.find("client"); client != nullptr && !client->is_null()) {
    VORMA_ASSIGN_OR_RETURN(McpClient read, read_client(*client));
    request.client = std::move(read);
  }
  VORMA_ASSIGN_OR_RETURN(request.message, read_message(fields));
  return request;
}

Result<Stamped<McpReply>> read_mcp_reply(std::string_view line) {
  return read_stamped<McpReply>(line, &read_reply_payload);
}

Result<Stamped<Surface>> read_surface_reply(std::string_view line) {
  return read_stamped<Surface>(line, &read_surface_payload);
}

Result<Stamped<ImportReply>> read_import_reply(std::string_view line) {
  return read_stamped<ImportReply>(line, &read_import_payload);
}

} // namespace vorma::app::mcp_bridge
