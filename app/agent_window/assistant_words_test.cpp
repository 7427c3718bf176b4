/*
 * Pins the word rules on literal inputs: where a line splits, how letters are lower-cased, and
 * which words are dropped. Heard lines, names and address words are tested apart, because "please"
 * is removed only from heard lines and greetings only from the front.
 */
#include "app/agent_window/assistant_words.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorma::app::agent_window {
namespace {

using Words = std::vector<std::string>;

TEST(AssistantWords, UtteranceWordsSplitAtEveryNonLetterAndDropPlease) {
  struct Case {
    const char* name;
    std::string text;
    Words words;
  };
  const Case cases[] = {
      {"punctuation and case",
       "Hey, NOVA... switch-to_Notes!",
       {"hey", "nova", "switch", "to", "notes"}},
      {"digits separate", "room42b", {"room", "b"}},
      {"please anywhere", "Please, nova, PLEASE stop please", {"nova", "stop"}},
      {"pleased stays", "pleased", {"pleased"}},
      {"right quote becomes apostrophe", "Today\u2019s", {"today's"}},
      {"apostrophe kept", "today's", {"today's"}},
      {"letters of other scripts", "Grüße, Ωmega", {"grüße", "ωmega"}},
      {"final sigma of each piece", "ΟΔΟΣ-ΟΔΟΣ", {"οδος", "οδος"}},
      {"a combining mark that is not a letter separates", "Cafe\u0301s", {"cafe", "s"}},
      {"full lower-casing", "İ", {"i\u0307"}},
      {"invalid bytes separate",
       "ab\xff"
       "cd",
       {"ab", "cd"}},
      {"nothing", " 12 -- ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utterance_words(c.text), c.words);
  }
}

TEST(AssistantWords, NameWordsAreTheFirstWordOfTheNameAndOfEachAlias) {
  // "" and "42" hold no word and add nothing, while "please" survives as a name.
  const std::vector<std::string> aliases = {"Big Nova", "", "42", "please help"};
  EXPECT_EQ(assistant_name_words("Nova Prime", aliases), (Words{"nova", "big", "please"}));
  EXPECT_EQ(assistant_name_words("", {}), Words{});
}

TEST(AssistantWords, AddressWordsFallAwayOnlyAtTheStart) {
  EXPECT_EQ(trim_address_words({"hey", "okay", "ok", "hey", "nova", "hey"}),
            (Words{"nova", "hey"}));
  EXPECT_EQ(trim_address_words({"ok", "hey"}), Words{});
  EXPECT_EQ(trim_address_words({}), Words{});
}

} // namespace
} // namespace vorma::app::agent_window
