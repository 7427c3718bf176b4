// Code points of UTF-8 text for the PDF layout: decoding (a malformed sequence
// reads as U+FFFD) and the Unicode White_Space test that cuts tokens.
//
//   for_each_code_point(text, [&](char32_t c, std::size_t begin, std::size_t end) { ... });
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vorma::app::exports {

inline bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// Calls fn(code point, byte offset, byte offset past it) for each character.
template <class Fn> void for_each_code_point(std::string_view text, Fn&& fn) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t begin = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) c = 0xFFFD;
    fn(static_cast<char32_t>(c), static_cast<std::size_t>(begin), static_cast<std::size_t>(i));
  }
}

// The length of `text` without its trailing white space.
inline std::size_t trimmed_end(std::string_view text) {
  std::size_t end = 0;
  for_each_code_point(text, [&](char32_t c, std::size_t, std::size_t after) {
    if (!is_white_space(c)) end = after;
  });
  return end;
}

} // namespace vorma::app::exports
