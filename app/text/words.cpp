/*
 * Splits text in two separate ways. text_words gathers letters and apostrophes scalar by scalar
 * into a piece and lower-cases each finished piece, while count_words lets ICU find the word
 * boundaries and counts the segments that hold a letter or digit. The two can differ on the same
 * text: digits separate words in the first and count as words in the second.
 */
#include "app/text/words.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <memory>

#include "app/text/unicode.h"

namespace vorma::app::text {
namespace {

constexpr UChar32 kApostrophe = 0x27;
constexpr UChar32 kRightSingleQuote = 0x2019;

// Below U+00AA the only Alphabetic characters are the ASCII letters, so the
// property alone decides for every scalar value.
bool is_word_character(UChar32 c) {
  // Malformed bytes reach here as a negative value, which the range check keeps from the property
  // lookup, so they separate words.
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

bool is_letter_or_digit(UChar32 c) {
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  // These categories add the numbers that are not Alphabetic, such as "3" and "½".
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool holds_letter_or_digit(std::string_view segment) {
  const auto size = static_cast<std::int32_t>(segment.size());
  for (std::int32_t i = 0; i < size;) {
    UChar32 c = 0;
    U8_NEXT(segment.data(), i, size, c);
    if (is_letter_or_digit(c)) return true;
  }
  return false;
}

} // namespace

std::size_t count_words(std::string_view text) {
  if (text.empty()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> words(
      icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !words) return 0;
  // Over the UTF-8 text itself, so the boundaries are byte offsets into it.
  UText* utext =
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return 0;
  words->setText(utext, status);
  std::size_t count = 0;
  if (U_SUCCESS(status)) {
    std::int32_t start = words->first();
    // Each segment runs from the previous boundary up to `end`: "e-mail" gives "e", "-" and
    // "mail", of which two count.
    for (std::int32_t end = words->next(); end != icu::BreakIterator::DONE;
         start = end, end = words->next()) {
      const auto from = static_cast<std::size_t>(start);
      if (holds_letter_or_digit(text.substr(from, static_cast<std::size_t>(end) - from))) ++count;
    }
  }
  // The iterator works on the UText, so it goes first, while that is still open.
  words.reset();
  utext_close(utext);
  return count;
}

std::vector<std::string> text_words(std::string_view text) {
  std::vector<std::string> words;
  std::string piece;
  const auto end_piece = [&] {
    // Separators in a row, as in "a--b", end a piece that is already empty and add no word.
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
