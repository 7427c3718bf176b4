/*
 * Checks which spoken lines are taken as a switch, what the answer carries, and how words are
 * compared with a workspace's name. The first test drives spoken_switch_target through a table and
 * looks only at the id recognised. The second compares whole answers, including the permission
 * sentence, and the third calls words_name_workspace directly with words already split.
 */
#include "app/agent_window/spoken_switch.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorma::app::agent_window {
namespace {

// Without a name, or with a blank one, the display name comes from the last folder of `dir`, so
// "/srv/alpha_beta/" answers to "alpha beta". The default folder matters only to workspaces built
// without a usable name.
settings::AgentWorkspace named(std::string id, std::optional<std::string> name,
                               std::string dir = "/home/me/folder") {
  settings::AgentWorkspace workspace;
  workspace.id = std::move(id);
  workspace.dir = std::move(dir);
  workspace.name = std::move(name);
  return workspace;
}

const SwitchAsker kMicrophone{};
// The flag is what turns this asker away; spoken_switch_target does not read the label.
const SwitchAsker kCallChannel{"Speaker", true};

// The last two fields have defaults, so a row that stops after its workspaces is spoken into the
// microphone and expects nothing. A row with another asker has to write out nullptr for the target
// to reach that field.
struct Case {
  const char* name;
  std::string text;
  std::vector<settings::AgentWorkspace> workspaces;
  const char* target = nullptr; // the id recognised; null: nothing
  std::optional<SwitchAsker> asker = kMicrophone;
};

// The rows fix how names turn into words. Digits drop out, so "Project 2" is just "project": "use
// project" finds it, "use project two" has a word too many, and "Project 2" beside "Project 3"
// leaves two alike and no answer. Curly and straight apostrophes match each other, but a missing
// one does not.
TEST(SpokenSwitch, RecognisesOnlyARequestThatNamesExactlyOneWorkspace) {
  const settings::AgentWorkspace research = named("research", "research notes");
  // These two differ only by the article. With both present "use the notes" takes "The Notes";
  // with "notes" alone the article is dropped. When two workspaces share the words "the notes",
  // the whole target is ambiguous and the shorter "notes" decides.
  const settings::AgentWorkspace the_notes = named("the-notes", "The Notes");
  const settings::AgentWorkspace notes = named("notes", "notes");
  const Case cases[] = {
      {"case, commas and full stop", "Nova, switch to Research Notes.", {research}, "research"},
      {"work in", "nova work in research notes", {research}, "research"},
      {"please after the name",
       "Nova please switch to research notes please",
       {research},
       "research"},
      {"address words and please, the whole target first",
       "Hey, OK Nova, please use the notes",
       {notes, the_notes},
       "the-notes"},
      {"without the article", "Hey, OK Nova, please use the notes", {notes}, "notes"},
      {"the article names two, the rest one",
       "Nova use the notes",
       {the_notes, named("the-notes-2", "the-notes"), notes},
       "notes"},
      {"the alone is a name", "Nova use the", {named("the", "The")}, "the"},
      {"path name without a name",
       "Nova work in alpha beta",
       {named("ab", std::nullopt, "C:\\Users\\me\\Alpha-Beta\\")},
       "ab"},
      {"blank name falls back to the folder",
       "Nova use alpha beta",
       {named("ab", "  ", "/srv/alpha_beta/")},
       "ab"},
      {"digits vanish", "Nova use project", {named("p2", "Project 2")}, "p2"},
      {"digits leave two alike",
       "Nova use project",
       {named("p2", "Project 2"), named("p3", "Project 3")}},
      {"spoken number is a word", "Nova use project two", {named("p2", "Project 2")}},
      {"U+2019 name, U+0027 spoken",
       "Nova use today's notes",
       {named("t", "Today\u2019s Notes")},
       "t"},
      {"U+0027 name, U+2019 spoken",
       "Nova use today\u2019s notes",
       {named("t", "Today's Notes")},
       "t"},
      {"apostrophe missing", "Nova use todays notes", {named("t", "Today\u2019s Notes")}},
      {"runs of separators",
       "Nova,,,  switch\t\tto -- research ... notes!!",
       {named("r", "  research \t--__ notes ")},
       "r"},
      {"digits-only name", "Nova use 2024", {named("y", "2024")}},
      {"symbols-only name", "Nova use it", {named("s", "#!?"), named("it", "IT")}, "it"},
      {"please in the name", "Nova use please notes", {named("pn", "Please Notes")}},
      {"nothing after switch to", "Nova switch to", {research}},
      {"nothing after switch", "Nova switch", {research}},
      {"only the name", "Hey Nova", {research}},
      {"only address words", "hey okay", {research}},
      {"prefix of the name", "Nova use research", {research}},
      {"name left over", "Nova use research notes two", {research}},
      {"wrong name", "Nora switch to research notes", {research}},
      {"the name not first", "so Nova switch to research notes", {research}},
      {"alias by its first word", "big, use research notes", {research}, "research"},
      {"alias's second word is not a name", "prime use research notes", {research}},
      {"duplicates", "Nova use research notes", {research, named("r2", "Research-Notes")}},
      {"the current workspace", "Nova use current", {named("here", "current")}, "here"},
      {"no asker", "Nova switch to research notes", {research}, nullptr, std::nullopt},
      {"call channel", "Nova switch to research notes", {research}, nullptr, kCallChannel},
      {"no workspaces", "Nova switch to research notes", {}},
  };
  // An alias counts by its first word only, so "big" addresses the assistant and "prime" does not.
  // Most rows have no workspace with the id "here"; that can affect only the permission sentence,
  // which this test does not look at.
  const SwitchProfile profile{"here", "Nova", {"Big Nova", "Little Prime"}};
  for (const auto& c : cases) {
    // Adds the row's name to each failure inside this pass of the loop.
    SCOPED_TRACE(c.name);
    const auto heard = spoken_switch_target(c.text, c.asker, profile, c.workspaces);
    if (c.target == nullptr) {
      // The message is evaluated only when the expectation fails, which is when `heard` holds a
      // value, so the dereference never meets an empty optional.
      EXPECT_FALSE(heard) << heard->workspace_id;
      continue;
    }
    // ASSERT ends the whole test here, because the next line reads through `heard`. Rows after the
    // failing one are then not run.
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->workspace_id, c.target);
  }
}

// Whole SpokenSwitch values are compared, so the id, the display name in its original spelling and
// the sentence must all fit. "Alpha-Beta" comes back with its capitals and hyphen although it was
// heard as "alpha beta".
TEST(SpokenSwitch, TheAnswerCarriesTheDisplayNameAndWhatTheSwitchAdds) {
  settings::AgentWorkspace here = named("here", "Here");
  // Keeps the same default permissions as `here`, so moving between them adds nothing. The same
  // target does get a sentence when the current id is "gone", which is not in the list.
  settings::AgentWorkspace same = named("ab", std::nullopt, "/home/me/Alpha-Beta/");
  settings::AgentWorkspace wider = named("cd", "Gamma");
  // Bash together with JustRun is what makes this workspace wider than `here`.
  wider.tools = {settings::WorkspaceTool::Bash};
  wider.commands = settings::WorkspaceCommands::JustRun;
  const std::vector<settings::AgentWorkspace> workspaces = {here, same, wider};
  // Varies only the line and the current workspace's id; the asker and the list stay fixed.
  const auto heard = [&](std::string_view text, std::string current) {
    return spoken_switch_target(text, kMicrophone, SwitchProfile{std::move(current), "Nova", {}},
                                workspaces);
  };
  EXPECT_EQ(heard("Nova use alpha beta", "here"), (SpokenSwitch{"ab", "Alpha-Beta", std::nullopt}));
  EXPECT_EQ(heard("Nova use gamma", "here"),
            (SpokenSwitch{"cd", "Gamma", "It would run commands without asking."}));
  // A current workspace that is gone is never taken as adding nothing.
  EXPECT_EQ(heard("Nova use alpha beta", "gone"),
            (SpokenSwitch{"ab", "Alpha-Beta", "It would run some programs without asking."}));
}

// The name is split and lower-cased, the spoken words are taken as they are. That is why
// "Research" with a capital fails against "Research Notes", and why callers must pass words
// already in that form.
TEST(SpokenSwitch, WordsNameAWorkspaceOnlyWhenEveryWordMatches) {
  const auto workspace = named("r", "Research Notes");
  using Words = std::vector<std::string>;
  EXPECT_TRUE(words_name_workspace(Words{"research", "notes"}, workspace));
  EXPECT_FALSE(words_name_workspace(Words{"research"}, workspace));
  EXPECT_FALSE(words_name_workspace(Words{"research", "notes", "x"}, workspace));
  EXPECT_FALSE(words_name_workspace(Words{"Research", "notes"}, workspace));
  // "42" has no words once its digits are dropped, so an empty list equals it.
  // spoken_switch_target never passes an empty list, which keeps such a workspace from being
  // picked by accident.
  EXPECT_TRUE(words_name_workspace(Words{}, named("n", "42")));
  EXPECT_FALSE(words_name_workspace(Words{}, workspace));
}

} // namespace
} // namespace vorma::app::agent_window
