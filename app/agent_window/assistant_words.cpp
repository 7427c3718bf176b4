#include "app/agent_window/assistant_words.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/text/unicode.h"

namespace vorma::app::agent_window {
namespace {

constexpr UChar32 kApostrophe = 0x27;
constexpr UChar32 kRightSingleQuote = 0x2019;

// Letters by the Alphabetic property and the two apostrophes; a byte that is
// not UTF-8 separates words like any other non-letter.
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
    words.push_back(text::unicode_lower(piece));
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

std::vector<std::string> utterance_words(std::string_view text) {
  auto words = text_words(text);
  std::erase(words, "please");
  return words;
}

std::vector<std::string> assistant_name_words(std::string_view name,
                                              std::span<const std::string> aliases) {
  std::vector<std::string> firsts;
  const auto add_first = [&](std::string_view text) {
    auto words = text_words(text);
    if (!words.empty()) firsts.push_back(std::move(words.front()));
  };
  add_first(name);
  for (const auto& alias : aliases)
    add_first(alias);
  return firsts;
}

std::vector<std::string> trim_address_words(std::vector<std::string> words) {
  const auto first_kept = std::ranges::find_if(words, [](const std::string& word) {
    return word != "hey" && word != "ok" && word != "okay";
  });
  words.erase(words.begin(), first_kept);
  return words;
}

} // namespace vorma::app::agent_window
