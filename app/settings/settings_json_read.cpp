/*
 * Reads JSON values into plain C++ types for the settings records and words the errors for values
 * that do not fit. The scalar readers test the JSON type before calling get, which could otherwise
 * throw or convert a number silently. Their key argument serves only the error text. The error
 * builders return std::unexpected, so a reader can return one directly as its Result. The optional
 * readers wrap the plain ones and accept null as well.
 */
#include "app/settings/settings_json_read.h"

#include <limits>

#include <fmt/format.h>

#include "app/settings/settings_json_print.h"

namespace vorma::app::settings::internal {

// Names the offending value in an error. Scalars are shown with their content, while arrays and
// objects give only their kind, so a message does not swell with a whole subtree. Strings and
// floats go through the compact printer, so quotes are escaped and 2.0 keeps its ".0".
std::string describe(const Json& value) {
  switch (value.type()) {
  case Json::value_t::null: return "null";
  case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
  case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
  case Json::value_t::number_unsigned:
    return fmt::format("integer `{}`", value.get<std::uint64_t>());
  case Json::value_t::number_float:
    return fmt::format("floating point `{}`", json_compact_text(value));
  case Json::value_t::string: return fmt::format("string {}", json_compact_text(value));
  case Json::value_t::array: return "sequence";
  case Json::value_t::object: return "map";
  default: return "value";
  }
}

namespace {
// Starts with a space and is empty for an empty key, so callers can append it without a separator.
std::string key_part(std::string_view key) {
  return key.empty() ? std::string() : fmt::format(" for key `{}`", key);
}
} // namespace

std::unexpected<Error> invalid_type(const Json& value, std::string_view expected,
                                    std::string_view key) {
  return fail("invalid type: {}, expected {}{}", describe(value), expected, key_part(key));
}

// For a value of the right kind but out of range, where invalid_type is for the wrong kind. As
// u32, -1 gives "invalid value: integer `-1`, expected u32", and 2.0 gives "invalid type: floating
// point `2.0`, expected u32".
std::unexpected<Error> invalid_value(const Json& value, std::string_view expected,
                                     std::string_view key) {
  return fail("invalid value: {}, expected {}{}", describe(value), expected, key_part(key));
}

std::unexpected<Error> missing_field(std::string_view name) {
  return fail("missing field `{}`", name);
}

std::unexpected<Error> unknown_variant(std::string_view text,
                                       std::span<const std::string_view> expected) {
  std::string list;
  // Two names join as "`a` or `b`", three as "`a`, `b`, or `c`"; a single name stands alone.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i > 0)
      list += (i + 1 == expected.size()) ? (expected.size() == 2 ? " or " : ", or ") : ", ";
    list += fmt::format("`{}`", expected[i]);
  }
  return fail("unknown variant `{}`, expected {}", text, list);
}

Result<bool> read_bool(const Json& value, std::string_view key) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean", key);
  return value.get<bool>();
}

namespace {
// JSON integers only; fractions (even 2.0) are type errors.
Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view what,
                                    std::string_view key) {
  // Must come before the is_number_integer test, which is true for unsigned numbers too. Read as
  // signed, a value above the int64 maximum would turn negative and be refused.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > max) return invalid_value(value, what, key);
    return n;
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    // The sign is tested before the cast: -1 cast to uint64 is 18446744073709551615, which would
    // pass the u64 limit.
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return invalid_value(value, what, key);
    return static_cast<std::uint64_t>(n);
  }
  return invalid_type(value, what, key);
}
} // namespace

Result<std::uint32_t> read_u32(const Json& value, std::string_view key) {
  VORMA_ASSIGN_OR_RETURN(
      auto n, read_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32", key));
  // Cannot lose bits, since read_unsigned has refused anything above 4294967295.
  return static_cast<std::uint32_t>(n);
}

Result<std::uint64_t> read_u64(const Json& value, std::string_view key) {
  return read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64", key);
}

// Integers are accepted too, so 3 reads as 3.0. Beyond 2^53 an integer may be rounded, as a double
// cannot hold them all.
Result<double> read_f64(const Json& value, std::string_view key) {
  if (!value.is_number()) return invalid_type(value, "f64", key);
  return value.get<double>();
}

Result<std::string> read_string(const Json& value, std::string_view key) {
  if (!value.is_string()) return invalid_type(value, "a string", key);
  return value.get<std::string>();
}

Result<std::vector<std::string>> read_string_list(const Json& value, std::string_view key,
                                                  const LenientRead* lenient) {
  return read_list<read_string>(value, key, lenient);
}

namespace {
// Null is a success holding an empty optional, while a value of the wrong type is still an error;
// callers must not confuse the two. T is given by the caller and the reader's type is deduced.
template <class T, class R>
Result<std::optional<T>> optional_of(const Json& value, std::string_view key, R reader) {
  if (value.is_null()) return std::optional<T>();
  VORMA_ASSIGN_OR_RETURN(auto read, reader(value, key));
  return std::optional<T>(std::move(read));
}
} // namespace

Result<std::optional<bool>> read_opt_bool(const Json& value, std::string_view key) {
  return optional_of<bool>(value, key, read_bool);
}
Result<std::optional<std::uint32_t>> read_opt_u32(const Json& value, std::string_view key) {
  return optional_of<std::uint32_t>(value, key, read_u32);
}
Result<std::optional<std::uint64_t>> read_opt_u64(const Json& value, std::string_view key) {
  return optional_of<std::uint64_t>(value, key, read_u64);
}
Result<std::optional<std::string>> read_opt_string(const Json& value, std::string_view key) {
  return optional_of<std::string>(value, key, read_string);
}
// Repeats the null handling of optional_of, which calls its reader with two arguments and could
// not pass the lenient read on.
Result<std::optional<std::vector<std::string>>>
read_opt_string_list(const Json& value, std::string_view key, const LenientRead* lenient) {
  if (value.is_null()) return std::optional<std::vector<std::string>>();
  VORMA_ASSIGN_OR_RETURN(auto read, read_string_list(value, key, lenient));
  return std::optional<std::vector<std::string>>(std::move(read));
}

// Checks only that the value is a string. Matching it against the known names is left to the
// caller, which decides whether an unknown name is an error, as in read_webhook_method.
Result<std::string> read_enum_text(const Json& value, std::string_view key) {
  if (!value.is_string()) return invalid_type(value, "a string", key);
  return value.get<std::string>();
}

} // namespace vorma::app::settings::internal
