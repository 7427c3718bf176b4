// Building blocks of the settings readers (used only inside app/settings):
// typed value readers whose errors name the key, and a record reader that
// visits an object's members, matches keys exactly, skips unknown ones,
// reports an alias clash and then the first missing required key.
//
//   static const Field<Thing> kFields[] = {{"name", kRequired, &set<&Thing::name, read_string>}};
//   return read_record(value, "struct Thing", Thing{}, kFields);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::settings::internal {

// The value as type errors describe it: "null", "boolean `true`", "integer `-1`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe(const Json& value);

// "invalid type: {found}, expected {expected} for key `{key}`" (no key part when empty).
std::unexpected<Error> invalid_type(const Json& value, std::string_view expected,
                                    std::string_view key);
// "invalid value: {found}, expected {expected} for key `{key}`": right kind, out of range.
std::unexpected<Error> invalid_value(const Json& value, std::string_view expected,
                                     std::string_view key);
// "missing field `{}`"
std::unexpected<Error> missing_field(std::string_view name);
// "unknown variant `{}`, expected `a` or `b`" (serde's wording for closed sets).
std::unexpected<Error> unknown_variant(std::string_view text,
                                       std::span<const std::string_view> expected);

Result<bool> read_bool(const Json& value, std::string_view key);
Result<std::uint32_t> read_u32(const Json& value, std::string_view key);
Result<std::uint64_t> read_u64(const Json& value, std::string_view key);
Result<double> read_f64(const Json& value, std::string_view key);
Result<std::string> read_string(const Json& value, std::string_view key);
Result<std::vector<std::string>> read_string_list(const Json& value, std::string_view key);
Result<std::optional<bool>> read_opt_bool(const Json& value, std::string_view key);
Result<std::optional<std::uint32_t>> read_opt_u32(const Json& value, std::string_view key);
Result<std::optional<std::uint64_t>> read_opt_u64(const Json& value, std::string_view key);
Result<std::optional<std::string>> read_opt_string(const Json& value, std::string_view key);
Result<std::optional<std::vector<std::string>>> read_opt_string_list(const Json& value,
                                                                     std::string_view key);
// The string of an enumeration value (a non-string is a type error).
Result<std::string> read_enum_text(const Json& value, std::string_view key);

// An enumeration whose values are 0..N-1 in the order of `names`.
template <class E, std::size_t N>
E enum_from_text(std::string_view text, const std::string_view (&names)[N], E catch_all) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return static_cast<E>(i);
  return catch_all;
}
template <class E, std::size_t N>
std::string_view enum_text(E value, const std::string_view (&names)[N]) {
  auto i = static_cast<std::size_t>(value);
  return i < N ? names[i] : std::string_view("unknown");
}

// Reads an enumeration string through `from_text` (a catch-all mapping).
template <auto FromText>
auto read_enum(const Json& value, std::string_view key) -> Result<decltype(FromText(""))> {
  VORMA_ASSIGN_OR_RETURN(auto text, read_enum_text(value, key));
  return FromText(text);
}

// Reads a JSON array whose elements are read by `Element` (a keyless reader).
template <auto Element>
auto read_list(const Json& value, std::string_view key)
    -> Result<std::vector<typename decltype(Element(value))::value_type>> {
  using T = typename decltype(Element(value))::value_type;
  if (!value.is_array()) return invalid_type(value, "a sequence", key);
  std::vector<T> out;
  out.reserve(value.size());
  for (const Json& element : value) {
    VORMA_ASSIGN_OR_RETURN(auto read, Element(element));
    out.push_back(std::move(read));
  }
  return out;
}

// Adapts a keyless reader (a nested record's own reader) to a field reader.
template <auto Reader>
auto keyless(const Json& value, std::string_view) -> decltype(Reader(value)) {
  return Reader(value);
}

inline constexpr bool kRequired = true;
inline constexpr bool kOptional = false;

template <class T> struct Field {
  using Reader = Status (*)(const Json& value, T& out, std::string_view key);
  std::string_view key; // the JSON key matched exactly
  bool required;        // the read fails without it
  Reader read;
  std::string_view name = {}; // the field's own name when `key` is an alias
  std::string_view field_name() const { return name.empty() ? key : name; }
};

template <class M> struct MemberOf;
template <class C, class V> struct MemberOf<V C::*> { using Class = C; };

// A field reader storing `Reader(value, key)` into `Member`.
template <auto Member, auto Reader>
Status set(const Json& value, typename MemberOf<decltype(Member)>::Class& out,
           std::string_view key) {
  VORMA_ASSIGN_OR_RETURN(auto read, Reader(value, key));
  out.*Member = std::move(read);
  return {};
}

// Reads an object member by member in the object's own order. `out` starts
// with the fill value of every field; `on_seen` marks fields by their index.
template <class T>
Result<T> read_record(const Json& value, std::string_view what, T out,
                      std::span<const Field<T>> fields, std::vector<bool>* seen_out = nullptr) {
  if (!value.is_object()) return invalid_type(value, what, {});
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, member] : value.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != key) continue;
      // An alias and its field share a name: a second sighting is a clash.
      for (std::size_t j = 0; j < fields.size(); ++j)
        if (seen[j] && fields[j].field_name() == fields[i].field_name())
          return fail("duplicate field `{}`", fields[i].field_name());
      VORMA_TRY(fields[i].read(member, out, key));
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i].required) continue;
    bool found = false;
    for (std::size_t j = 0; j < fields.size(); ++j)
      found = found || (seen[j] && fields[j].field_name() == fields[i].field_name());
    if (!found) return missing_field(fields[i].field_name());
  }
  if (seen_out) *seen_out = std::move(seen);
  return out;
}

// The forgiving form of read_record for an object already known to be one:
// a member that does not read keeps its fill value, as does a missing
// required field, and the key is named in `unread` (in that order: members
// as met, then missing required fields). A second sighting of a field under
// its alias is skipped and named. Never fails.
template <class T>
T read_record_leniently(const Json& object, T out, std::span<const Field<T>> fields,
                        std::vector<std::string>& unread) {
  std::vector<bool> seen(fields.size(), false);
  std::vector<bool> failed(fields.size(), false);
  auto named = [&](std::size_t i, const std::vector<bool>& marks) {
    for (std::size_t j = 0; j < fields.size(); ++j)
      if (marks[j] && fields[j].field_name() == fields[i].field_name()) return true;
    return false;
  };
  for (const auto& [key, member] : object.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != key) continue;
      if (named(i, seen) || !fields[i].read(member, out, key)) {
        unread.emplace_back(key);
        failed[i] = true;
      } else {
        seen[i] = true;
      }
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !named(i, seen) && !named(i, failed))
      unread.emplace_back(fields[i].field_name());
  return out;
}

template <class T, std::size_t N>
Result<T> read_record(const Json& value, std::string_view what, T out, const Field<T> (&fields)[N],
                      std::vector<bool>* seen_out = nullptr) {
  return read_record(value, what, std::move(out), std::span<const Field<T>>(fields, N), seen_out);
}

} // namespace vorma::app::settings::internal
