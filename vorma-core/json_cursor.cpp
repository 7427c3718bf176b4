/*
 * Turns a count of consumed bytes into a line and column for error messages, by scanning the text
 * up to that count.
 */
#include "vorma-core/json_cursor.h"

#include <algorithm>

namespace vorma {

std::string to_string(JsonPosition position) {
  return "line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

JsonPosition json_position_at(std::string_view text, std::size_t consumed) {
  // A count past the end is clamped to the whole text.
  const std::string_view read = text.substr(0, std::min(consumed, text.size()));
  const std::size_t line_start = read.rfind('\n');
  return {1 + static_cast<std::size_t>(std::ranges::count(read, '\n')),
          line_start == std::string_view::npos ? read.size() : read.size() - line_start - 1};
}

} // namespace vorma
