// Well-formed UTF-8: checking text that comes from outside (paths, child
// output, stored rows) and making it safe to write as JSON or show.
//
//   if (!vorma::is_valid_utf8(text)) text = vorma::to_valid_utf8(text);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorma {

// Length of the well-formed UTF-8 sequence that starts at `at`, or 0 when the
// bytes there are not one (overlong forms and surrogates included).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// `text` with every byte that does not start a well-formed sequence replaced
// by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Appends the UTF-8 form of the code point `code` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t code);

} // namespace vorma
