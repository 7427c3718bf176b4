// Code points of UTF-8 text for the PDF layout: decoding (a malformed sequence
// reads as U+FFFD), the Unicode White_Space test that cuts tokens, and the
// places between two characters where text without spaces (Chinese,
// Japanese) may break.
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

// Whether a line may break between `before` and `after`, neither white space,
// as it may around an ideograph, a kana or an emoji (but not before closing
// punctuation, a mark or a joiner, nor after opening punctuation or a joiner).
// Text of other scripts breaks only at white space.
inline bool breaks_between(char32_t before, char32_t after) {
  if (before < 0x80 && after < 0x80) return false; // no ideographs or emoji in ASCII
  const auto line_break = [](char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK);
  };
  const auto ideographic = [](int lb) {
    return lb == U_LB_IDEOGRAPHIC || lb == U_LB_CONDITIONAL_JAPANESE_STARTER || lb == U_LB_E_BASE;
  };
  const int b = line_break(before), a = line_break(after);
  if (!ideographic(b) && !ideographic(a)) return false;
  switch (a) {
  case U_LB_CLOSE_PUNCTUATION:
  case U_LB_CLOSE_PARENTHESIS:
  case U_LB_EXCLAMATION:
  case U_LB_INFIX_NUMERIC:
  case U_LB_NONSTARTER:
  case U_LB_COMBINING_MARK:
  case U_LB_ZWJ:
  case U_LB_E_MODIFIER:
  case U_LB_GLUE: return false;
  default: break;
  }
  return b != U_LB_OPEN_PUNCTUATION && b != U_LB_ZWJ && b != U_LB_GLUE;
}

// Whether pred(code point, byte offset, byte offset past it) holds for every
// character; stops at the first for which it does not.
template <class Pred> bool all_code_points(std::string_view text, Pred&& pred) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t begin = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) c = 0xFFFD;
    if (!pred(static_cast<char32_t>(c), static_cast<std::size_t>(begin),
              static_cast<std::size_t>(i)))
      return false;
  }
  return true;
}

// Calls fn(code point, byte offset, byte offset past it) for each character.
template <class Fn> void for_each_code_point(std::string_view text, Fn&& fn) {
  all_code_points(text, [&](char32_t c, std::size_t begin, std::size_t end) {
    fn(c, begin, end);
    return true;
  });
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
