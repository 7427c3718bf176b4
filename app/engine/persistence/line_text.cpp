/*
 * Scans UTF-8 text one code point at a time to tell blank lines and count words, without trimming
 * or copying. Both scans share one decoder, which moves the caller's offset forward on each call,
 * so their loops carry no increment of their own. Each decoded value then goes to the white-space
 * test.
 */
#include "app/engine/persistence/line_text.h"

#include <cstddef>

#include "vorma-core/utf8.h"

namespace vorma::app::engine {
namespace {

// Decodes the code point at `at` and advances past it; an ill-formed byte
// reads as U+FFFD and advances by one.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const std::size_t length = utf8_sequence_length(text, at);
  // U+FFFD is not white space, so a stray byte makes a line non-blank and extends the word it
  // touches.
  if (length == 0) {
    ++at;
    return U'\uFFFD';
  }
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  char32_t c = 0;
  switch (length) {
  case 1: c = byte(0); break;
  // Bytes C2 A0 give (0x02 << 6) | 0x20 = 0xA0, the no-break space.
  case 2: c = (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F); break;
  case 3:
    c = (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    break;
  default:
    c = (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
        (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    break;
  }
  at += length;
  return c;
}

} // namespace

bool is_unicode_white_space(char32_t c) {
  switch (c) {
  case 0x0009:
  case 0x000A:
  case 0x000B:
  case 0x000C:
  case 0x000D:
  case 0x0020:
  case 0x0085:
  case 0x00A0:
  case 0x1680:
  case 0x2028:
  case 0x2029:
  case 0x202F:
  case 0x205F:
  case 0x3000: return true;
  default: return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_blank_line(std::string_view text) {
  for (std::size_t at = 0; at < text.size();)
    if (!is_unicode_white_space(next_code_point(text, at))) return false;
  return true;
}

std::uint64_t count_line_words(std::string_view text) {
  std::uint64_t words = 0;
  bool in_word = false;
  for (std::size_t at = 0; at < text.size();) {
    const bool space = is_unicode_white_space(next_code_point(text, at));
    // Counting at a word's first character means a word that ends the text needs no extra step.
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

} // namespace vorma::app::engine
