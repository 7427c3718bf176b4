// The one reader of JSON that comes from outside the program (MCP clients,
// the bridge, the relay): besides what the parser refuses, it refuses a key
// repeated in one object, nesting deeper than a cap, and text over a size cap,
// each with an error that says what is wrong and where.
//
//   auto value = vorma::parse_strict_json(line, {.max_depth = 128});
//   if (!value) answer_parse_error(value.error().message);
#pragma once

#include <cstddef>
#include <string_view>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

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

} // namespace vorma
