/*
 * Sorts a heard line by comparing whole words. The cancel and stop checks share one path: split
 * the line with `utterance_words`, drop leading address words, take off a name word, then compare
 * everything left with a fixed phrase list, so one extra word makes them false. The switch check
 * hands the line to `spoken_switch_target`, and the mention check looks at the untrimmed words.
 * Nothing is kept between calls.
 */
#include "app/agent_window/latch/words.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/agent_window/assistant_words.h"
#include "app/agent_window/spoken_switch.h"

namespace vorma::app::agent_window {
namespace {

using Words = std::span<const std::string>;

const std::array<std::vector<std::string>, 4> kControlPhrases = {{
    {"stop"},
    {"cancel"},
    {"never", "mind"},
    {"nevermind"},
}};

bool is_control_phrase(Words words) {
  // The ranges must match in length as well as in words, so an empty rest, "never" alone and "stop
  // it" all fail.
  return std::ranges::any_of(kControlPhrases,
                             [&](const auto& phrase) { return std::ranges::equal(words, phrase); });
}

bool is_name_word(const std::string& word, Words names) {
  return std::ranges::find(names, word) != names.end();
}

} // namespace

bool is_cancel_phrase(std::string_view line, std::string_view name,
                      std::span<const std::string> aliases) {
  const auto words = trim_address_words(utterance_words(line));
  // A name and a control need two words at least; this also keeps front() and back() off an empty
  // list.
  if (words.size() < 2) return false;
  const auto names = assistant_name_words(name, aliases);
  const Words all(words);
  if (is_name_word(words.front(), names) && is_control_phrase(all.subspan(1))) return true;
  return is_name_word(words.back(), names) && is_control_phrase(all.first(all.size() - 1));
}

bool stops_the_request(std::string_view line, const settings::AgentProfile& profile) {
  const auto words = trim_address_words(utterance_words(line));
  const auto names = assistant_name_words(profile.name, profile.aliases);
  Words rest(words);
  // The else-if takes off one name word at most: "Nova stop Computer" leaves "stop computer",
  // which is no control phrase.
  if (!rest.empty() && is_name_word(rest.front(), names))
    rest = rest.subspan(1);
  else if (!rest.empty() && is_name_word(rest.back(), names))
    rest = rest.first(rest.size() - 1);
  return is_control_phrase(rest);
}

bool is_spoken_switch(std::string_view line, const settings::AgentProfile& profile,
                      std::span<const settings::AgentWorkspace> workspaces) {
  // Said into the user's own microphone, so always the user's request.
  const SwitchProfile heard_under{profile.workspace_id, profile.name, profile.aliases};
  return spoken_switch_target(line, SwitchAsker{}, heard_under, workspaces).has_value();
}

bool mentions_name_word(std::string_view line, const settings::AgentProfile& profile) {
  const auto names = assistant_name_words(profile.name, profile.aliases);
  const auto words = utterance_words(line);
  return std::ranges::any_of(words,
                             [&](const std::string& word) { return is_name_word(word, names); });
}

} // namespace vorma::app::agent_window
