/*
 * Turns one line of agent output into a JSON object and reads typed members from it without
 * throwing. The optional readers and the required one go through `member`, which folds an absent
 * key and a null into one case, and report a wrong kind as false, leaving `out` untouched.
 */
#include "app/llm/cli_agent/internal/json_fields.h"

namespace vorma::app::llm::cli_agent::internal {

namespace {

// Has static storage because `member` returns a reference, which must stay valid when the key is
// absent.
const Json kNull = nullptr;

} // namespace

std::optional<Json> parse_object(std::string_view line) {
  // With exceptions off, bad text gives a discarded value, which also fails the object test below.
  Json value = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

const Json& member(const Json& object, std::string_view key) {
  if (!object.is_object()) return kNull;
  const auto found = object.find(key);
  return found == object.end() ? kNull : *found;
}

bool optional_string(const Json& object, std::string_view key, std::optional<std::string>& out) {
  const Json& value = member(object, key);
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

bool optional_bool(const Json& object, std::string_view key, bool& out) {
  const Json& value = member(object, key);
  if (value.is_null()) return true;
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

bool optional_u64(const Json& object, std::string_view key, std::optional<std::uint64_t>& out) {
  const Json& value = member(object, key);
  if (value.is_null()) return true;
  // Refuses -1 and 5.0 instead of converting them.
  if (!value.is_number_unsigned()) return false;
  out = value.get<std::uint64_t>();
  return true;
}

bool required_string(const Json& object, std::string_view key, std::string& out) {
  const Json& value = member(object, key);
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

std::string compact(const Json& value) {
  // Json keeps its object keys sorted, so every object is written in key order.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace vorma::app::llm::cli_agent::internal
