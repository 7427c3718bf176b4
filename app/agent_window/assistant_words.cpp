/*
 * Cuts heard lines and the assistant's names into lower-case words with the same splitter, so that
 * the two sides can be compared as plain strings.
 */
#include "app/agent_window/assistant_words.h"

#include <algorithm>

namespace vorma::app::agent_window {

std::vector<std::string> utterance_words(std::string_view text) {
  auto words = text_words(text);
  // Compares whole words, so "pleased" stays.
  std::erase(words, "please");
  return words;
}

std::vector<std::string> assistant_name_words(std::string_view name,
                                              std::span<const std::string> aliases) {
  std::vector<std::string> firsts;
  const auto add_first = [&](std::string_view text) {
    auto words = text_words(text);
    // A text such as "42" gives no words, and front() on an empty vector is undefined.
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
  // When each word is an address word, first_kept is end() and the result is empty.
  words.erase(words.begin(), first_kept);
  return words;
}

} // namespace vorma::app::agent_window
