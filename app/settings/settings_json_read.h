// Building blocks of the settings readers (used only inside app/settings):
// typed value readers whose errors name the key, and a record reader that
// visits an object's members, matches keys exactly, skips unknown ones,
// reports an alias clash and then the first missing required key.
//
// Every reader reads strictly unless it is given a LenientRead: then a record
// keeps each member that reads (the rest keep their fill values) and a list
// keeps each item that reads, and what was left behind is noted by its path.
// List items, and records that may be null, are read whole: one of them that
// does not read strictly is left out (or null) as one part.
//
//   static const Field<Thing> kFields[] = {{"name", kRequired, &set<&Thing::name, read_string>}};
//   return read_record(value, "struct Thing", Thing{}, kFields, lenient);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/settings/unread_parts.h"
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
Result<std::vector<std::string>> read_string_list(const Json& value, std::string_view key,
                                                  const LenientRead* lenient = nullptr);
Result<std::optional<bool>> read_opt_bool(const Json& value, std::string_view key);
Result<std::optional<std::uint32_t>> read_opt_u32(const Json& value, std::string_view key);
Result<std::optional<std::uint64_t>> read_opt_u64(const Json& value, std::string_view key);
Result<std::optional<std::string>> read_opt_string(const Json& value, std::string_view key);
Result<std::optional<std::vector<std::string>>>
read_opt_string_list(const Json& value, std::string_view key, const LenientRead* lenient = nullptr);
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

// Calls a value reader, handing on the forgiving read when it takes one.
template <auto Reader>
auto call_reader(const Json& value, std::string_view key, const LenientRead* lenient) {
  if constexpr (std::is_invocable_v<decltype(Reader), const Json&, std::string_view,
                                    const LenientRead*>)
    return Reader(value, key, lenient);
  else
    return Reader(value, key);
}

// Reads one list item, always strictly: an item reads whole or not at all.
template <auto Element> auto read_item(const Json& value, std::string_view key) {
  if constexpr (std::is_invocable_v<decltype(Element), const Json&, std::string_view>)
    return Element(value, key);
  else if constexpr (std::is_invocable_v<decltype(Element), const Json&, const LenientRead*>)
    return Element(value, nullptr);
  else
    return Element(value);
}

// Reads a JSON array whose elements are read by `Element` (a keyless record
// reader, or a value reader given the list's key). Read leniently, an item
// that does not read is left out and named.
template <auto Element>
auto read_list(const Json& value, std::string_view key, const LenientRead* lenient = nullptr)
    -> Result<std::vector<typename decltype(read_item<Element>(value, key))::value_type>> {
  using T = typename decltype(read_item<Element>(value, key))::value_type;
  if (!value.is_array()) return invalid_type(value, "a sequence", key);
  std::vector<T> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto read = read_item<Element>(value[i], key);
    if (read)
      out.push_back(std::move(*read));
    else if (lenient)
      lenient->item(i).dropped();
    else
      return std::unexpected(std::move(read.error()));
  }
  return out;
}

// Adapts a keyless reader (a nested record's own reader) to a field reader.
template <auto Reader>
auto keyless(const Json& value, std::string_view, const LenientRead* lenient) {
  if constexpr (std::is_invocable_v<decltype(Reader), const Json&, const LenientRead*>)
    return Reader(value, lenient);
  else
    return Reader(value);
}

inline constexpr bool kRequired = true;
inline constexpr bool kOptional = false;

template <class T> struct Field {
  // `lenient` is the member's own place in a forgiving read, or null.
  using Reader = Status (*)(const Json& value, T& out, std::string_view key,
                            const LenientRead* lenient);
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
Status set(const Json& value, typename MemberOf<decltype(Member)>::Class& out, std::string_view key,
           const LenientRead* lenient) {
  VORMA_ASSIGN_OR_RETURN(auto read, call_reader<Reader>(value, key, lenient));
  out.*Member = std::move(read);
  return {};
}

// Reads an object member by member in the object's own order; `out` starts
// with the fill value of every field. Read leniently it fails only on a value
// that is not an object: a member that does not read (or names its field a
// second time, under an alias) keeps its fill value, as does a missing
// required field, and each is named (members as met, then missing fields).
template <class T>
Result<T> read_record(const Json& value, std::string_view what, T out,
                      std::span<const Field<T>> fields, const LenientRead* lenient = nullptr) {
  if (!value.is_object()) return invalid_type(value, what, {});
  std::vector<bool> seen(fields.size(), false);
  std::vector<bool> failed(fields.size(), false);
  // An alias and its field share a name.
  auto named = [&](std::size_t i, const std::vector<bool>& marks) {
    for (std::size_t j = 0; j < fields.size(); ++j)
      if (marks[j] && fields[j].field_name() == fields[i].field_name()) return true;
    return false;
  };
  for (const auto& [key, member] : value.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != key) continue;
      std::optional<LenientRead> here;
      if (lenient) here = lenient->member(key);
      Status read = named(i, seen) ? fail("duplicate field `{}`", fields[i].field_name())
                                   : fields[i].read(member, out, key, here ? &*here : nullptr);
      if (read) {
        seen[i] = true;
      } else if (here) {
        here->defaulted();
        failed[i] = true;
      } else {
        return std::unexpected(std::move(read.error()));
      }
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i].required || named(i, seen) || named(i, failed)) continue;
    if (!lenient) return missing_field(fields[i].field_name());
    lenient->member(fields[i].field_name()).defaulted();
  }
  return out;
}

template <class T, std::size_t N>
Result<T> read_record(const Json& value, std::string_view what, T out, const Field<T> (&fields)[N],
                      const LenientRead* lenient = nullptr) {
  return read_record(value, what, std::move(out), std::span<const Field<T>>(fields, N), lenient);
}

} // namespace vorma::app::settings::internal
