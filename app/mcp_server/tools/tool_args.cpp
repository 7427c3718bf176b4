/*
 * Turns the JSON arguments of a tool call into one value per declared field, then reads single
 * values as typed C++ values or refuses them with a message. read_tool_args and read_nested_args
 * both end in read_fields, whose vector runs parallel to the field table, so callers pick a value
 * by its position there and hand it to a typed read. JSON null is the shared mark for "absent":
 * read_fields fills it in, and the typed reads turn it into an empty optional. read_fields ignores
 * surplus input, so strict records need refuse_undeclared_args as a separate step beforehand. No
 * state is kept between calls.
 */
#include "app/mcp_server/tools/tool_args.h"

#include <algorithm>

#include <fmt/core.h>

#include "vorma-core/json_number.h"

namespace vorma::app::mcp_server {
namespace {

std::unexpected<Error> invalid_type(const Json& value, std::string_view expected) {
  return fail("invalid type: {}, expected {}", describe_json_value(value), expected);
}

// The field's key first, as "missing field `{key}`" names it.
std::unexpected<Error> invalid_field_type(std::string_view key, const Json& value,
                                          std::string_view expected) {
  return fail("`{}`: invalid type: {}, expected {}", key, describe_json_value(value), expected);
}

// "`attendees[1]`: " before a refusal of a nested record; nothing at the top.
std::string place_prefix(std::string_view place) {
  return place.empty() ? std::string() : fmt::format("`{}`: ", place);
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`", as the decoder lists what it expected.
template <class Names> std::string expected_names(const Names& names) {
  // The comma list is built first because one name and three or more both use it; two names are
  // formatted afresh. An empty list would end as "one of " with nothing after it, so
  // refuse_undeclared_args answers that case itself.
  std::string listed;
  for (std::size_t i = 0; i < names.size(); ++i)
    listed += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
  if (names.size() == 1) return listed;
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  return "one of " + listed;
}

} // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
  // dump() writes the text back as JSON, so the quotes in the message come from it and inner
  // quotes appear escaped.
  case Json::value_t::string: return fmt::format("string {}", value.dump());
  case Json::value_t::number_unsigned:
  case Json::value_t::number_integer: return fmt::format("integer `{}`", value.dump());
  case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
  case Json::value_t::boolean: return fmt::format("boolean `{}`", value.dump());
  case Json::value_t::null: return "null";
  case Json::value_t::array: return "sequence";
  case Json::value_t::object: return "map";
  default: return "value";
  }
}

namespace {

// `read_tool_args` for a record at `place` (empty at the top): each value's
// key, and so every refusal, names the field's place ("attendees[1].email").
Result<std::vector<ArgValue>> read_fields(const Json& args, std::string_view place,
                                          std::string_view record,
                                          std::span<const ArgField> fields) {
  const auto key_at = [&](std::string_view key) {
    return place.empty() ? std::string(key) : fmt::format("{}.{}", place, key);
  };
  std::vector<ArgValue> values;
  values.reserve(fields.size());
  // Filling every slot with null up front means a missing key or a short array needs no further
  // handling, and values[i] matches fields[i] in both branches below.
  for (const ArgField& field : fields)
    values.push_back({key_at(field.key), Json(nullptr)});
  if (args.is_object()) {
    // The loop walks the declared fields, not the object's keys, so an undeclared key passes
    // unnoticed here.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto found = args.find(std::string(fields[i].key));
      if (found != args.end()) values[i].value = *found;
    }
  } else if (args.is_array()) {
    // This is the position of the last required field plus one, not a count of required fields.
    // With flags false, true, false it becomes 2, so a one-element array is refused although just
    // one field is required. The message quotes the full field count instead.
    std::size_t required = 0;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required) required = i + 1;
    if (args.size() < required)
      return fail("{}invalid length {}, expected struct {} with {} elements", place_prefix(place),
                  args.size(), record, fields.size());
    // Both bounds matter: a short array leaves the trailing optional fields null, and elements
    // beyond the last field are dropped.
    for (std::size_t i = 0; i < fields.size() && i < args.size(); ++i)
      values[i].value = args[i];
  } else {
    // Reached just through read_tool_args, since read_nested_args refuses such values first; that
    // is why no place is put in front.
    return invalid_type(args, fmt::format("struct {}", record));
  }
  // Checking after both branches gives an absent key and an explicit null the same refusal. The
  // array [null, 5] passes the length check above and is caught here if its first field is
  // required.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && values[i].value.is_null())
      return fail("missing field `{}`", values[i].key);
  return values;
}

} // namespace

Result<std::vector<ArgValue>> read_tool_args(const Json& args, std::string_view record,
                                             std::span<const ArgField> fields) {
  return read_fields(args, {}, record, fields);
}

Result<std::vector<ArgValue>> read_nested_args(const Json& value, std::string_view place,
                                               std::string_view record,
                                               std::span<const ArgField> fields) {
  // Must come before read_fields, whose own type refusal would name the record but not the place.
  if (!value.is_object() && !value.is_array()) {
    // Optional keys are left out of the hint: for a required email and an optional name it lists
    // email alone.
    std::vector<std::string_view> required;
    for (const ArgField& field : fields)
      if (field.required) required.push_back(field.key);
    std::string keys;
    for (std::size_t i = 0; i < required.size(); ++i)
      keys += fmt::format("{}`{}`", i == 0 ? "" : ", ", required[i]);
    return invalid_field_type(
        place, value, fmt::format("an object with {} (or an array in that key order)", keys));
  }
  return read_fields(value, place, record, fields);
}

Status refuse_undeclared_args(const Json& args, std::span<const ArgField> fields,
                              std::string_view place) {
  const std::string at = place_prefix(place);
  // An array exactly as long as the field table passes; with three fields, four elements are
  // refused.
  if (args.is_array() && args.size() > fields.size())
    return fail("{}invalid length {}, expected fewer elements in array", at, args.size());
  // Scalars, null and short arrays pass this check and are left for the reading step to refuse.
  if (!args.is_object()) return {};
  std::vector<std::string_view> keys;
  for (const ArgField& field : fields)
    keys.push_back(field.key);
  for (const auto& item : args.items()) {
    const std::string& key = item.key();
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      if (keys.empty()) return fail("{}unknown field `{}`, there are no fields", at, key);
      return fail("{}unknown field `{}`, expected {}", at, key, expected_names(keys));
    }
  }
  return {};
}

Result<std::optional<std::string>> choice_arg(const ArgValue& value,
                                              std::span<const std::string_view> choices) {
  // Going through text_arg first means null comes back as an empty optional and a non-string gets
  // the type message, before any choice is compared.
  VORMA_ASSIGN_OR_RETURN(auto text, text_arg(value));
  if (text && std::find(choices.begin(), choices.end(), *text) == choices.end())
    return fail("`{}`: unknown variant `{}`, expected {}", value.key, *text,
                expected_names(choices));
  return text;
}

Status allowed_filter_value(std::string_view key, const std::optional<std::string>& value,
                            std::span<const std::string_view> allowed) {
  // No value means no filter and succeeds, while an empty string is a value and must match like
  // any other.
  if (!value || std::find(allowed.begin(), allowed.end(), *value) != allowed.end()) return {};
  std::string listed;
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    // The last name is joined with "or", the ones between with a comma. Testing i == 0 first keeps
    // a single allowed value free of any joint.
    const char* joint = i == 0 ? "" : i + 1 == allowed.size() ? " or " : ", ";
    listed += fmt::format("{}\"{}\"", joint, allowed[i]);
  }
  return fail("Invalid `{}`: {}. Use {}.", key, *value, listed);
}

Result<std::optional<std::string>> text_arg(const ArgValue& arg) {
  const Json& value = arg.value;
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return invalid_field_type(arg.key, value, "a string");
  return std::optional<std::string>(value.get<std::string>());
}

Result<std::string> required_text_arg(const ArgValue& arg) {
  VORMA_ASSIGN_OR_RETURN(auto text, text_arg(arg));
  // Covers a field that was declared optional but is needed after all, or a value that did not
  // come through read_fields.
  if (!text) return fail("missing field `{}`", arg.key);
  return std::move(*text);
}

Result<std::optional<std::uint64_t>> count_arg(const ArgValue& arg) {
  // The refusal at the end describes this converted value, so -3.0 is reported as the integer -3.
  const Json value = whole_number_as_integer(arg.value);
  if (value.is_null()) return std::optional<std::uint64_t>();
  // The unsigned case has to be taken first: is_number_integer is also true for unsigned values,
  // and reading 10000000000000000000 as int64 would turn it negative and refuse a valid count.
  if (value.is_number_unsigned()) return std::optional<std::uint64_t>(value.get<std::uint64_t>());
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(value.get<std::int64_t>()));
  return invalid_field_type(arg.key, value, "u64");
}

Result<std::optional<std::int64_t>> integer_arg(const ArgValue& arg) {
  const Json value = whole_number_as_integer(arg.value);
  if (value.is_null()) return std::optional<std::int64_t>();
  // Unsigned values also answer true to is_number_integer, so they are excluded here and get the
  // range check below.
  if (value.is_number_integer() && !value.is_number_unsigned())
    return std::optional<std::int64_t>(value.get<std::int64_t>());
  // The comparison is made in unsigned arithmetic before the cast: 9223372036854775807 passes, one
  // more is refused.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return std::optional<std::int64_t>(static_cast<std::int64_t>(value.get<std::uint64_t>()));
  return invalid_field_type(arg.key, value, "i64");
}

Result<std::optional<bool>> flag_arg(const ArgValue& arg) {
  const Json& value = arg.value;
  if (value.is_null()) return std::optional<bool>();
  if (!value.is_boolean()) return invalid_field_type(arg.key, value, "a boolean");
  return std::optional<bool>(value.get<bool>());
}

Result<std::optional<std::vector<std::string>>> text_list_arg(const ArgValue& arg) {
  using List = std::optional<std::vector<std::string>>;
  VORMA_ASSIGN_OR_RETURN(auto items, sequence_arg(arg));
  if (!items) return List();
  std::vector<std::string> out;
  out.reserve(items->size());
  for (const Json& item : *items) {
    // One wrong item refuses the whole list, and the message names the list's key without the
    // item's index. An empty array is a present, empty list, unlike null.
    if (!item.is_string()) return invalid_field_type(arg.key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return List(std::move(out));
}

Result<std::optional<Json>> sequence_arg(const ArgValue& arg) {
  if (arg.value.is_null()) return std::optional<Json>();
  if (!arg.value.is_array()) return invalid_field_type(arg.key, arg.value, "a sequence");
  return std::optional<Json>(arg.value);
}

} // namespace vorma::app::mcp_server
