/*
 * Turns roster records and group details into JSON request bodies, and JSON answers back into
 * typed values. Each reader runs the same way: `parse` turns the parser's exception into an error
 * value, the outer shape is checked, then each required field is fetched with its type checked.
 * The first failure ends the read and its reason goes up unchanged, so a caller gets a whole
 * result or a text. Binary records travel as Base64, ids as hex.
 */
#include "app/sync/mailbox/mailbox_wire.h"

#include <fmt/core.h>

#include "vorma-core/base64.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"
#include "vorma-sync-core/hex.h"

namespace vorma::app::sync {

namespace {

using vorma::Json;

WireResult<Json> parse(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Returning the bare `std::unexpected` lets readers of any result type hand it straight back.
std::unexpected<std::string> missing(std::string_view key, std::string_view type) {
  return std::unexpected(fmt::format("\"{}\" must be {}", key, type));
}

// The text under `key` of an object.
WireResult<std::string> required_text(const Json& object, std::string_view key) {
  // Checked apart from the key so the reason fits: `[]` reads "expected a JSON object", `{}` reads
  // "\"state\" must be a string".
  if (!object.is_object()) return std::unexpected(std::string("expected a JSON object"));
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return missing(key, "a string");
  return found->get<std::string>();
}

WireResult<vorma::sync::DeviceId> id_text(const Json& object, std::string_view key) {
  VORMA_ASSIGN_OR_RETURN(auto text, required_text(object, key));
  // An id has exactly 32 characters; the hex reader would call an odd count
  // bad hex, but a wrong length is what is wrong with it.
  if (text.size() != 32)
    return std::unexpected(
        vorma::sync::SyncCoreError{vorma::sync::SyncErrorKind::BadLength}.text());
  auto id = vorma::sync::parse_device_id(text);
  if (!id) return std::unexpected(id.error().text());
  return *id;
}

} // namespace

std::string group_creation_json(const vorma::sync::GroupId& group,
                                const vorma::sync::RosterRecord& genesis, bool first) {
  // The ordered type writes keys in the order they are assigned below.
  vorma::OrderedJson body;
  body["group_id"] = vorma::sync::to_hex(group);
  body["genesis"] = vorma::base64_encode(vorma::sync::roster_record_bytes(genesis));
  body["first"] = first;
  return body.dump();
}

std::string roster_request_json(const vorma::sync::RosterRecord& record) {
  vorma::OrderedJson body;
  body["record"] = vorma::base64_encode(vorma::sync::roster_record_bytes(record));
  return body.dump();
}

// All or nothing: a bad third record discards the two already decoded. An empty array is a valid
// answer and gives an empty vector. Nothing here compares the records with each other.
WireResult<std::vector<vorma::sync::RosterRecord>> read_records(std::string_view text) {
  VORMA_ASSIGN_OR_RETURN(auto json, parse(text));
  if (!json.is_object()) return std::unexpected(std::string("expected a JSON object"));
  const auto list = json.find("records");
  if (list == json.end() || !list->is_array()) return missing("records", "an array");
  std::vector<vorma::sync::RosterRecord> records;
  records.reserve(list->size());
  for (const Json& item : *list) {
    if (!item.is_string()) return missing("records", "an array of strings");
    // `get_ref` borrows the string without a copy and needs the type check above it.
    const auto bytes = vorma::base64_decode(item.get_ref<const std::string&>());
    if (!bytes) return std::unexpected(std::string("invalid base64"));
    auto record = vorma::sync::decode_roster_record(*bytes);
    if (!record) return std::unexpected(record.error().text());
    records.push_back(std::move(*record));
  }
  return records;
}

WireResult<std::vector<Listed>> read_listing(std::string_view text) {
  VORMA_ASSIGN_OR_RETURN(auto json, parse(text));
  if (!json.is_array()) return std::unexpected(std::string("expected a JSON array"));
  std::vector<Listed> entries;
  entries.reserve(json.size());
  for (const Json& item : json) {
    // A message id has the same form as a device id, 32 hex digits for 16 bytes, so `id_text`
    // reads both. It also refuses an item that is not an object, before "size" is looked up.
    VORMA_ASSIGN_OR_RETURN(auto message, id_text(item, "message_id"));
    VORMA_ASSIGN_OR_RETURN(auto sender, id_text(item, "sender"));
    const auto size = item.find("size");
    // 0 and 4096 pass; -1, 4096.0 and "4096" are refused, so the conversion below cannot wrap or
    // round.
    if (size == item.end() || !size->is_number_unsigned())
      return missing("size", "an unsigned integer");
    entries.push_back(
        {.message_id = message.bytes, .sender = sender, .size = size->get<std::uint64_t>()});
  }
  return entries;
}

// Any string is accepted, even an empty or unknown one; judging the state is left to the caller.
WireResult<std::string> read_state(std::string_view text) {
  VORMA_ASSIGN_OR_RETURN(auto json, parse(text));
  return required_text(json, "state");
}

WireResult<std::string> read_label(std::string_view text) {
  VORMA_ASSIGN_OR_RETURN(auto json, parse(text));
  return required_text(json, "label");
}

} // namespace vorma::app::sync
