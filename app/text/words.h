// The words of a text as names and spoken controls compare them: runs of
// letters (the Unicode Alphabetic property) and apostrophes, U+2019 written as
// U+0027, each run fully lower-cased; digits, blanks, punctuation and every
// other character separate words. And how many words a text holds by Unicode
// word segmentation, for judging how much was said.
//
//   auto words = text_words("Acme-site 2");   // {"acme", "site"}
//   std::size_t n = count_words("It's 3 o'clock — ok?");   // 4
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::text {

// The words of `text` (see above) in order, none left empty. Each word is
// lower-cased on its own, so a capital sigma ending it takes the final form.
// No Unicode normalisation; a byte that is not UTF-8 separates words.
std::vector<std::string> text_words(std::string_view text);

// The Unicode word segments (default word boundaries) of `text` that hold at
// least one letter or digit (Alphabetic or Numeric); a byte that is not UTF-8
// reads as U+FFFD.
std::size_t count_words(std::string_view text);

} // namespace vorma::app::text
