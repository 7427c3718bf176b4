#include "app/mcp_bridge/wire/internal/wire_fields.h"

#include <fmt/core.h>

namespace vorma::app::mcp_bridge::internal {

const Json* WireFields::find(std::string_view key) const {
  const auto found = object_.find(key);
  return found == object_.end() ? nullptr : &*found;
}

std::unexpected<Error> WireFields::wrong_type(std::string_view key, const Json& value,
                                              std::string_view expected) const {
  return fail("invalid type for `{}` of {}: expected {}, found {}", key, record_, expected,
              json_type_name(value));
}

Result<const Json*> WireFields::required(std::string_view key) const {
  if (const Json* value = find(key)) return value;
  return fail("missing field `{}` of {}", key, record_);
}

Result<std::string> WireFields::string(std::string_view key) const {
  VORMA_ASSIGN_OR_RETURN(const Json* value, required(key));
  if (!value->is_string()) return wrong_type(key, *value, "a string");
  return value->get<std::string>();
}

Result<bool> WireFields::boolean(std::string_view key) const {
  VORMA_ASSIGN_OR_RETURN(const Json* value, required(key));
  if (!value->is_boolean()) return wrong_type(key, *value, "a boolean");
  return value->get<bool>();
}

Result<std::optional<std::string>> WireFields::optional_string(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return wrong_type(key, *value, "a string or null");
  return std::optional<std::string>(value->get<std::string>());
}

namespace {
std::string quoted_list(std::span<const std::string_view> names) {
  std::string list;
  for (const std::string_view name : names) {
    if (!list.empty()) list += ", ";
    list += fmt::format("`{}`", name);
  }
  return list;
}
} // namespace

Result<std::size_t> read_tag(const WireFields& fields, std::string_view tag,
                             std::span<const std::string_view> names) {
  VORMA_ASSIGN_OR_RETURN(const Json* value, fields.required(tag));
  if (value->is_number_unsigned()) {
    const auto position = value->get<std::uint64_t>();
    if (position < names.size()) return static_cast<std::size_t>(position);
    return fail("unknown {} {}, expected one of {}", tag, position, quoted_list(names));
  }
  if (!value->is_string()) return fields.wrong_type(tag, *value, "a string");
  const auto& name = value->get_ref<const std::string&>();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (name == names[i]) return i;
  return fail("unknown {} `{}`, expected one of {}", tag, name, quoted_list(names));
}

Result<Json> record_object(const Json& value, std::span<const std::string_view> field_names,
                           std::string_view record) {
  if (value.is_object()) return value;
  if (!value.is_array())
    return fail("invalid type for {}: expected an object or an array, found {}", record,
                json_type_name(value));
  if (value.size() > field_names.size())
    return fail("invalid length {} of {}: expected at most {} fields", value.size(), record,
                field_names.size());
  Json object = Json::object();
  for (std::size_t i = 0; i < value.size(); ++i)
    object[std::string(field_names[i])] = value[i];
  return object;
}

} // namespace vorma::app::mcp_bridge::internal
