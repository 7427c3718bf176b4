#include "app/text/words.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>

#include "app/text/unicode.h"

namespace vorma::app::text {
namespace {

constexpr UChar32 kApostrophe = 0x27;
constexpr UChar32 kRightSingleQuote = 0x2019;

// Below U+00AA the only Alphabetic characters are the ASCII letters, so the
// property alone decides for every scalar value.
bool is_word_character(UChar32 c) {
  return c == kApostrophe || c == kRightSingleQuote ||
         (c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC));
}

void append_scalar(std::string& out, UChar32 c) {
  std::array<char, U8_MAX_LENGTH> bytes{};
  std::int32_t length = 0;
  UBool error = false;
  U8_APPEND(bytes.data(), length, U8_MAX_LENGTH, c, error);
  if (!error) out.append(bytes.data(), static_cast<std::size_t>(length));
}

} // namespace

std::vector<std::string> text_words(std::string_view text) {
  std::vector<std::string> words;
  std::string piece;
  const auto end_piece = [&] {
    if (piece.empty()) return;
    words.push_back(unicode_lower(piece));
    piece.clear();
  };
  const auto size = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < size;) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, size, c);
    if (!is_word_character(c)) {
      end_piece();
      continue;
    }
    append_scalar(piece, c == kRightSingleQuote ? kApostrophe : c);
  }
  end_piece();
  return words;
}

} // namespace vorma::app::text
