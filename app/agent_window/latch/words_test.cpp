/*
 * Pins down the word rules of the latch with tables of spoken lines and their expected verdicts,
 * run against one profile built by `nova()`. A failing row prints its line, since each table test
 * streams it into the expectation. The rows pair accepted wordings with near misses, so loosening
 * a rule shows up as a false that turned true.
 */
#include "app/agent_window/latch/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings/testing/command_fixture.h"

namespace vorma::app::agent_window {
namespace {

settings::AgentProfile nova() {
  settings::AgentProfile profile;
  // The name and the last alias have two words, and one alias is blank. The tests expect "nova",
  // "computer" and "hal" to count as name words, but not "prime".
  profile.workspace_id = "ws-1";
  profile.name = "Nova Prime";
  profile.aliases = {"Computer", "  ", "Hal 9000"};
  return profile;
}

TEST(LatchWords, CancelPhrasesNeedOneNameWordBesideAControl) {
  const settings::AgentProfile p = nova();
  struct Case {
    std::string line;
    bool cancel;
  };
  // For "Nova stop Nova" both ends are names, yet taking off either one leaves two words, "stop
  // nova" or "nova stop", and neither is a control phrase.
  const std::vector<Case> cases = {
      {"Nova, stop!", true},
      {"stop nova", true},
      {"Hey Computer, cancel.", true},
      {"okay ok never mind hal", true},
      {"Nova nevermind please", true},
      {"please, Nova... stop", true},
      {"NOVA STOP", true},
      {"stop", false},                 // no name
      {"Nova", false},                 // no control
      {"Nova prime stop", false},      // only the first word of a name counts
      {"Nova stop Nova", false},       // one name word, not two
      {"Nova stop it", false},         // more than the phrase
      {"Nova never", false},           // half a phrase
      {"hey there Nova stop", false},  // "there" is no address word
      {"stop hey Nova", false},        // address words lead only
      {"Nova, stop 9000 times", false} // digits separate, the words remain
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_cancel_phrase(c.line, p.name, p.aliases), c.cancel) << c.line;
  // A single word returns false at the length check, before any name words are gathered.
  EXPECT_FALSE(is_cancel_phrase("stop", "", {}));
}

TEST(LatchWords, ARequestStopsOnAControlPhraseWithAtMostOneNameWord) {
  struct Case {
    std::string line;
    bool stops;
  };
  // "okay" and "please" both end up as an empty word list, the first as a leading address word and
  // the second as a dropped word; an empty rest must not count as a stop.
  const std::vector<Case> cases = {
      {"stop", true},
      {"Stop.", true},
      {"never mind", true},
      {"nevermind please", true},
      {"hey Nova cancel", true},
      {"cancel, computer", true},
      {"okay", false},
      {"stop it", false},
      {"Nova stop Computer", false},
      {"please", false},
      {"mind never", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stops_the_request(c.line, nova()), c.stops) << c.line;
}

TEST(LatchWords, ASpokenSwitchNamesExactlyOneWorkspace) {
  using settings::testing::workspace;
  // The first workspace is given just an id and a path, yet "use notes" below must find it through
  // that path.
  const std::vector<settings::AgentWorkspace> one = {
      workspace("ws-1", "/w/notes"), workspace("ws-2", "/w/x", std::nullopt, "Research notes")};
  std::vector<settings::AgentWorkspace> two = one;
  // This name differs from that of ws-2 in case alone, so the same sentence fits two workspaces
  // and must switch to neither.
  two.push_back(workspace("ws-3", "/w/y", std::nullopt, "research Notes"));
  struct Case {
    std::string line;
    const std::vector<settings::AgentWorkspace>* workspaces;
    bool switch_;
  };
  const std::vector<Case> cases = {
      {"Nova, switch to the research notes", &one, true},
      {"hey Nova use notes", &one, true},
      {"Computer work in research notes please", &one, true},
      {"switch to research notes", &one, false}, // not addressed
      {"Nova switch to", &one, false},           // nothing follows
      {"Nova switch to archive", &one, false},   // no such workspace
      {"Nova, switch to the research notes", &two, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_spoken_switch(c.line, nova(), *c.workspaces), c.switch_) << c.line;
}

TEST(LatchWords, ANameWordAnywhereInTheLine) {
  EXPECT_TRUE(mentions_name_word("and then, Computer, what?", nova()));
  EXPECT_TRUE(mentions_name_word("what now hal", nova()));
  EXPECT_FALSE(mentions_name_word("prime time", nova()));
  // Name words match whole: "novas" contains "nova" but is a different word.
  EXPECT_FALSE(mentions_name_word("novas", nova()));
}

} // namespace
} // namespace vorma::app::agent_window
