/*
 * Parses JSON text into a value tree while noting which objects repeated a key, and gives record
 * readers checked access to that tree. The parser's events drive TrackingBuilder, which keeps a
 * stack of the open containers and the slot of the latest key; an event that returns false ends
 * the parse and leaves its reason in the builder. record_values then consults the notes and
 * returns pointers into the node, so the node must outlive them. The remaining functions turn
 * values back into compact text.
 */
#include "vorma-sync-core/exchange/tracked_json.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace vorma::sync {
namespace {

// Builds the value from the parser's events as nlohmann's own builder does,
// except that a repeated key is noted on its object (its later value kept)
// and too deep a nesting stops the parse.
class TrackingBuilder : public JsonSaxTypes {
public:
  explicit TrackingBuilder(TrackedJson& out) : out_(out) {}

  const std::string& error() const { return error_; }

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(number_integer_t value) { return place(value); }
  bool number_unsigned(number_unsigned_t value) { return place(value); }
  bool number_float(number_float_t value, const string_t&) { return place(value); }
  bool string(string_t& value) { return place(std::move(value)); }
  bool binary(binary_t&) { return fault("binary value"); }

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Runs before the member's value arrives, so it reserves a null slot and leaves its address for
  // put to fill. In {"a":1,"a":3} the second "a" finds the slot holding 1, resets it, notes "a"
  // and lets 3 land there.
  bool key(string_t& key) {
    auto& object = open_.back()->get_ref<Json::object_t&>();
    auto [slot, inserted] = object.try_emplace(std::move(key), nullptr);
    if (!inserted) {
      // The earlier value goes; so do the notes on objects inside it, whose
      // addresses a later object may reuse.
      forget(slot->second);
      slot->second = nullptr;
      auto& keys = out_.repeated[&object];
      // A key that stands three times is still listed once.
      if (std::find(keys.begin(), keys.end(), slot->first) == keys.end())
        keys.push_back(slot->first);
    }
    member_ = &slot->second;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    return fault("not JSON at byte " + std::to_string(position) + ": " + ex.what());
  }

private:
  // Stores a value where the parse stands: as the root, at the end of the open array, or in the
  // slot that key chose. Growing an array may move its elements, but an open child is the last one
  // and its parent grows only after the child closes, so the addresses in open_ stay valid.
  template <class Value> Json* put(Value&& value) {
    if (open_.empty()) {
      out_.value = Json(std::forward<Value>(value));
      return &out_.value;
    }
    Json* parent = open_.back();
    if (parent->is_array()) {
      auto& array = parent->get_ref<Json::array_t&>();
      array.emplace_back(std::forward<Value>(value));
      return &array.back();
    }
    *member_ = Json(std::forward<Value>(value));
    return member_;
  }

  template <class Value> bool place(Value&& value) {
    put(std::forward<Value>(value));
    return true;
  }

  bool open(Json::value_t type) {
    // Tested before the push, so 128 containers may be open and the 129th is refused. This also
    // bounds the recursion in forget.
    if (open_.size() >= kMaxSyncJsonDepth)
      return fault("nesting deeper than " + std::to_string(kMaxSyncJsonDepth) + " levels");
    open_.push_back(put(type));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  // Must run while the old value still stands, since the notes are found through the addresses of
  // its live objects.
  void forget(const Json& value) {
    if (value.is_object()) out_.repeated.erase(&value.get_ref<const Json::object_t&>());
    if (value.is_structured())
      for (const Json& member : value)
        forget(member);
  }

  bool fault(std::string reason) {
    error_ = std::move(reason);
    return false;
  }

  TrackedJson& out_;
  std::vector<Json*> open_;
  // A nested object overwrites this, which does not matter because a new key event precedes the
  // next member of the outer one.
  Json* member_ = nullptr;
  std::string error_;
};

} // namespace

SyncResult<TrackedJson> read_tracked_json(std::string_view text) {
  TrackedJson out;
  TrackingBuilder builder(out);
  try {
    if (!Json::sax_parse(text, &builder, Json::input_format_t::json, /*strict=*/true))
      return unreadable(builder.error().empty() ? std::string("not JSON") : builder.error());
  } catch (const std::exception& ex) {
    // Only allocation can throw here; the parser reports its own faults to the builder.
    return unreadable(std::string("cannot read JSON: ") + ex.what());
  }
  return out;
}

// The lookup goes by address, so `object` must be the one inside this tree; a copy has a member
// map of its own and would answer false.
bool TrackedJson::repeats(const Json& object, std::string_view key) const {
  if (!object.is_object()) return false;
  const auto found = repeated.find(&object.get_ref<const Json::object_t&>());
  return found != repeated.end() &&
         std::find(found->second.begin(), found->second.end(), key) != found->second.end();
}

bool TrackedJson::repeats_any(const Json& object) const {
  return object.is_object() && repeated.contains(&object.get_ref<const Json::object_t&>());
}

SyncResult<std::vector<Json*>> record_values(const TrackedJson& doc, Json& node,
                                             std::span<const std::string_view> keys,
                                             std::size_t required, UnknownKeys unknown,
                                             std::string_view record) {
  std::vector<Json*> values(keys.size(), nullptr);
  if (node.is_array()) {
    // With three keys of which two are required, an array of 2 leaves the last pointer null, while
    // 1 or 4 values are refused.
    if (node.size() < required || node.size() > keys.size())
      return unreadable(std::string(record) + " array of " + std::to_string(node.size()) +
                        " values");
    for (std::size_t i = 0; i < node.size(); ++i)
      values[i] = &node[i];
    return values;
  }
  if (!node.is_object()) return unreadable(std::string(record) + " is not an object");
  for (auto& [name, value] : node.get_ref<Json::object_t&>()) {
    const auto known = std::find(keys.begin(), keys.end(), name);
    if (known == keys.end()) {
      if (unknown == UnknownKeys::Refuse)
        return unreadable("unknown key \"" + name + "\" in " + std::string(record));
      continue;
    }
    // Unknown keys have already been skipped or refused here, so under Skip a repeated unknown key
    // does not fail the record.
    if (doc.repeats(node, name))
      return unreadable("repeated key \"" + name + "\" in " + std::string(record));
    values[static_cast<std::size_t>(known - keys.begin())] = &value;
  }
  // A member holding JSON null still has an address and counts as present; only an absent key
  // leaves a null pointer.
  for (std::size_t i = 0; i < required; ++i)
    if (!values[i])
      return unreadable("missing key \"" + std::string(keys[i]) + "\" in " + std::string(record));
  return values;
}

SyncResult<std::string> take_string(Json& value, std::string_view what) {
  if (!value.is_string()) return unreadable(std::string(what) + " is not a string");
  return std::move(value.get_ref<std::string&>());
}

std::string compact_json(const Json& value) {
  std::string out;
  append_compact_json(out, value);
  return out;
}

void append_compact_json(std::string& out, const Json& value) {
  if (value.is_string()) {
    append_json_string(out, value.get_ref<const std::string&>());
    return;
  }
  // The replace handler matters because the default one throws on bytes that are not UTF-8.
  // Strings nested in `value` are written here and not by append_json_string, so both writers must
  // agree byte for byte.
  out += value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

} // namespace vorma::sync
