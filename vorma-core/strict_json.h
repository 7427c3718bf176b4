// The one reader of JSON that comes from outside the program (MCP clients,
// the bridge, the relay): besides what the parser refuses, it refuses a key
// repeated in one object, nesting deeper than a cap, and text over a size cap,
// each with an error that says what is wrong and where. The located form also
// tells where every value lies in the text, by line and column, for readers
// of files that must point the user at the faulty line.
//
//   auto value = vorma::parse_strict_json(line, {.max_depth = 128});
//   if (!value) answer_parse_error(value.error().message);
//
//   auto file = vorma::parse_strict_json_located(text);  // errors end " at line 3 column 15"
//   if (file) log(to_string(file->end_of("/voices")));     // "line 9 column 4"
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"
#include "vorma-core/json_cursor.h"

namespace vorma {

struct StrictJsonLimits {
  // Objects and arrays nested deeper than this are refused before any value
  // is built, so no later walk of the value can recurse without bound.
  std::size_t max_depth = 128;
  // Text longer than this many bytes is refused unread; 0 sets no cap.
  std::size_t max_bytes = 0;
};

// Exactly one JSON value, white space around it allowed. Invalid UTF-8, a lone
// surrogate escape, a repeated key at any depth, too deep a nesting or too long
// a text give an error; nothing throws.
Result<Json> parse_strict_json(std::string_view text, StrictJsonLimits limits = {});

// A key as one step of a JSON pointer: "~" becomes "~0" and "/" becomes "~1".
std::string json_pointer_token(std::string_view key);

// The kind of a value as an error sentence names it: "null", "a boolean",
// "a number", "a string", "an array" or "an object".
std::string_view json_type_name(const Json& value);

// A value together with where each of its parts lies in the text.
class LocatedJson {
public:
  Json value;

  // Where the value at the JSON pointer (RFC 6901: "" the whole value,
  // "/voices/ash", "/mimi_state_spec/0") ends: the position of its last byte,
  // the closing bracket for an object or array. A pointer that names no value
  // of the text gives the end of the text.
  JsonPosition end_of(std::string_view pointer) const;
  // Where it starts: the opening bracket of an object or array; for any other
  // value the same as end_of.
  JsonPosition start_of(std::string_view pointer) const;

  // The position after the first `consumed` bytes of the text.
  JsonPosition position_at(std::size_t consumed) const;

private:
  friend class LocatedJsonParts;
  // Byte counts consumed through the value's first and last byte, by pointer.
  std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> spans_;
  // Offsets at which each line begins; the first is 0.
  std::vector<std::size_t> line_starts_;
  std::size_t size_ = 0;
};

struct StrictJsonError {
  enum class Kind : std::uint8_t { TooLong, Syntax, TooDeep, RepeatedKey, TrailingCharacters };
  Kind kind = Kind::Syntax;
  // The whole sentence; every kind but TooLong ends " at line L column C".
  std::string message;
  // The repeated key, for RepeatedKey.
  std::string key;
  JsonPosition position;
};

// The same rules and messages as parse_strict_json, except that a syntax error
// is located by line and column instead of by byte, that every error the text
// can be blamed for ends with its line and column (a repeated key at the end
// of its second spelling), and that anything but white space after the value
// is "trailing characters" at the first such byte.
std::expected<LocatedJson, StrictJsonError> parse_strict_json_located(std::string_view text,
                                                                      StrictJsonLimits limits = {});

} // namespace vorma
