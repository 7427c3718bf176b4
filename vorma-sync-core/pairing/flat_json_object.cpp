/*
 * Reads a JSON object from parser events instead of building a tree, since a tree keeps just one
 * value for a repeated key. TopLevelMembers tracks the nesting depth and appends a member for each
 * value at depth 1; a fault is kept as text and stops the parser. read_flat_json_object then moves
 * the list into a FlatJsonObject, whose lookups scan it and report a repeat, an absence or a wrong
 * type when a key is asked for.
 */
#include "vorma-sync-core/pairing/flat_json_object.h"

#include <cstddef>
#include <exception>
#include <utility>

#include "vorma-core/error.h"

namespace vorma::sync {
namespace {

// Collects the top-level members from the parser's events and stops at the
// first value that shows the text is not an object.
class TopLevelMembers : public JsonSaxTypes {
public:
  std::vector<FlatJsonObject::Member>& members() { return members_; }
  const std::string& error() const { return error_; }

  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(number_integer_t value) { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) { return scalar(value); }
  bool number_float(number_float_t value, const string_t&) { return scalar(value); }
  bool string(string_t& value) { return scalar(std::move(value)); }
  // The event interface requires this handler, though JSON text has no binary values.
  bool binary(binary_t&) { return fault("not a JSON object"); }

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& key) {
    // Keys of nested objects arrive at depth 2 or more and are dropped.
    if (depth_ == 1) key_ = std::move(key);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    return fault(std::string("not JSON: ") + ex.what());
  }

private:
  template <class Value> bool scalar(Value&& value) {
    if (depth_ == 0) return fault("not a JSON object");
    if (depth_ == 1) members_.push_back({std::move(key_), Json(std::forward<Value>(value))});
    return true;
  }

  bool open(Json::value_t type) {
    if (depth_ == 0 && type != Json::value_t::object) return fault("not a JSON object");
    // Recorded before the depth grows, so the container becomes a member while its content
    // doesn't: in {"retry":[1,2]} the array is stored empty, then 1 and 2 arrive at depth 2 and
    // are skipped.
    if (depth_ == 1) members_.push_back({std::move(key_), Json(type)});
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  // Returning false from an event makes the parser stop, so no later event overwrites the reason.
  bool fault(std::string reason) {
    error_ = std::move(reason);
    return false;
  }

  // 0 outside any value, 1 directly inside the outer object; open refuses an outer array, so 1
  // can't mean anything else.
  std::size_t depth_ = 0;
  std::string key_;
  std::vector<FlatJsonObject::Member> members_;
  std::string error_;
};

} // namespace

// Scans on after a match, since a repeat may stand anywhere later. The pointer leads into
// members_, so it is valid no longer than this object.
SyncResult<const Json*> FlatJsonObject::find_once(std::string_view key) const {
  const Json* found = nullptr;
  for (const Member& member : members_) {
    if (member.key != key) continue;
    if (found) return unreadable_message("repeated key \"" + std::string(key) + "\"");
    found = &member.value;
  }
  return found;
}

SyncResult<std::string> FlatJsonObject::required_text(std::string_view key) const {
  VORMA_ASSIGN_OR_RETURN(auto value, find_once(key));
  if (!value) return unreadable_message("missing key \"" + std::string(key) + "\"");
  if (!value->is_string())
    return unreadable_message("\"" + std::string(key) + "\" is not a string");
  return value->get<std::string>();
}

SyncResult<std::string> FlatJsonObject::optional_text(std::string_view key) const {
  VORMA_ASSIGN_OR_RETURN(auto value, find_once(key));
  if (!value) return std::string();
  if (!value->is_string())
    return unreadable_message("\"" + std::string(key) + "\" is not a string");
  return value->get<std::string>();
}

SyncResult<FlatJsonObject> read_flat_json_object(std::string_view text) {
  TopLevelMembers reader;
  try {
    if (!Json::sax_parse(text, &reader, Json::input_format_t::json, /*strict=*/true))
      return unreadable_message(reader.error().empty() ? std::string("not JSON") : reader.error());
  } catch (const std::exception& ex) {
    // Only allocation can throw here; the parser reports its own faults to the reader.
    return unreadable_message(std::string("cannot read JSON: ") + ex.what());
  }
  return FlatJsonObject(std::move(reader.members()));
}

} // namespace vorma::sync
