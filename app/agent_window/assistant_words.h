// The words of what the assistant hears, as its spoken controls compare them
// (text_words: runs of letters and apostrophes, fully lower-cased).
//
//   auto words = trim_address_words(utterance_words("Hey, Nova, please stop!"));
//   // words == {"nova", "stop"}
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/text/words.h"

namespace vorma::app::agent_window {

// The words of `text` (see above), shared with the names of workspaces.
using text::text_words;

// `text_words` of a heard line with every "please" dropped.
std::vector<std::string> utterance_words(std::string_view text);

// The first word of the name, then the first word of each alias in order; a
// name or alias without a word adds nothing.
std::vector<std::string> assistant_name_words(std::string_view name,
                                              std::span<const std::string> aliases);

// The words after any leading "hey", "ok" and "okay".
std::vector<std::string> trim_address_words(std::vector<std::string> words);

} // namespace vorma::app::agent_window
