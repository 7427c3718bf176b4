// How dispatch reads a line's text: blank when nothing but Unicode white
// space is left after trimming, and words as runs of characters between
// Unicode white space.
//
//   if (is_blank_line(line.text)) return;            // a withdrawn line
//   std::uint64_t words = count_line_words(line.text);
#pragma once

#include <cstdint>
#include <string_view>

namespace vorma::app::engine {

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Empty after trimming white space at both ends.
bool is_blank_line(std::string_view text);

// Runs of characters separated by white space; a byte that starts no
// well-formed UTF-8 sequence counts as one character that is not a space.
std::uint64_t count_line_words(std::string_view text);

} // namespace vorma::app::engine
