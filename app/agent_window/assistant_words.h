// The words of what the assistant hears, as its spoken controls compare them:
// runs of letters and apostrophes, U+2019 written as U+0027, fully
// lower-cased; everything else separates words.
//
//   auto words = trim_address_words(utterance_words("Hey, Nova, please stop!"));
//   // words == {"nova", "stop"}
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::agent_window {

// The words of `text` (see above) in order, without pieces left empty; each
// piece is lower-cased on its own, so a capital sigma ending it takes the
// final form. No Unicode normalisation.
std::vector<std::string> text_words(std::string_view text);

// `text_words` of a heard line with every "please" dropped.
std::vector<std::string> utterance_words(std::string_view text);

// The first word of the name, then the first word of each alias in order; a
// name or alias without a word adds nothing.
std::vector<std::string> assistant_name_words(std::string_view name,
                                              std::span<const std::string> aliases);

// The words after any leading "hey", "ok" and "okay".
std::vector<std::string> trim_address_words(std::vector<std::string> words);

} // namespace vorma::app::agent_window
