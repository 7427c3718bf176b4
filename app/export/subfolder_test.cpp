#include "app/export/subfolder.h"

#include <gtest/gtest.h>

#include "app/export/testing/pinned_zone.h"

namespace vorma::app::exports {
namespace {

using testing::kMay3At1030Utc;
using testing::PinnedZone;

TEST(ValidateSubfolderRule, GivesTheFirstProblemAsASentence) {
  struct Case {
    std::string rule;
    std::string problem;
  };
  const std::string brace = "This rule has a brace that isn't part of a token.";
  const Case cases[] = {
      {"Meetings\\{year}", "Use / to separate folders. A backslash isn't allowed."},
      {"a:b", "A folder name can't contain :."},
      {"what?", "A folder name can't contain ?."},
      {"a*", "A folder name can't contain *."},
      {"say \"hi\"", "A folder name can't contain \"."},
      {"<a", "A folder name can't contain <."},
      {"a>", "A folder name can't contain >."},
      {"a|b", "A folder name can't contain |."},
      {"{date:iso}", "A folder name can't contain :."},
      {"tab\there", "This rule contains a character a folder name can't hold."},
      {"del\x7f", "This rule contains a character a folder name can't hold."},
      {"c1\xc2\x85", "This rule contains a character a folder name can't hold."},
      {"a/../b", "A folder rule can't contain two dots in a row."},
      {"Notes/CON.old", "Windows reserves CON as a device name."},
      {"con", "Windows reserves con as a device name."},
      {" Lpt9 . ", "Windows reserves Lpt9 as a device name."},
      {"nul .txt", "Windows reserves nul as a device name."},
      {"{year}/{title}",
       "{title} works in a filename, not a folder rule. Renaming a recording would have to move "
       "the file to another folder."},
      {"{year}/{client}", "{client} isn't a token vorma knows."},
      {"{Year}", "{Year} isn't a token vorma knows."},
      {"{ year}", "{ year} isn't a token vorma knows."},
      {"{year", brace},
      {"year}", brace},
      {"{year}}", brace},
      {"{a{year}", brace},
      {"/", "This rule doesn't name a folder."},
      {"./.", "This rule doesn't name a folder."},
      {" / . /", "This rule doesn't name a folder."},
      // The first segment's problem wins over a later one's.
      {"a:b/c\\d", "A folder name can't contain :."},
      // Within a segment a character problem comes before the two dots.
      {"..?", "A folder name can't contain ?."},
  };
  for (const auto& c : cases) {
    auto problem = validate_subfolder_rule(c.rule);
    ASSERT_TRUE(problem) << c.rule;
    EXPECT_EQ(*problem, c.problem) << c.rule;
  }
}

TEST(ValidateSubfolderRule, AcceptsDatedRules) {
  for (const char* rule : {"Meetings/{year}/{month}", "Archive//{year}/", "{date} {time}",
                           "{day}-{hour}-{minute}", "CONSOLE", "COM10", "aux-notes"})
    EXPECT_FALSE(validate_subfolder_rule(rule)) << rule << ": " << *validate_subfolder_rule(rule);
}

TEST(CleanFolderSegment, TrimsAndDropsTrailingDots) {
  EXPECT_EQ(clean_folder_segment("  Notes . . "), "Notes");
  EXPECT_EQ(clean_folder_segment("..."), "");
  EXPECT_EQ(clean_folder_segment(".hidden"), ".hidden");
  EXPECT_EQ(clean_folder_segment("\u2003a b\u00a0"), "a b");
}

TEST(ResolveSubfolder, GivesTheFolderNames) {
  PinnedZone zone("UTC");
  struct Case {
    std::optional<std::string> rule;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {std::nullopt, {}},
      {"", {}},
      {"   ", {}},
      {"Meetings/{year}/{month}", {"Meetings", "2026", "05"}},
      {" Archive//{year}/ ", {"Archive", "2026"}},
      {"{date} {time}", {"2026-05-03 10-30"}},
      {"Notes./ x ", {"Notes", "x"}},
  };
  for (const auto& c : cases) {
    auto folders = resolve_subfolder(c.rule, kMay3At1030Utc);
    ASSERT_TRUE(folders) << c.rule.value_or("(none)") << ": " << folders.error().message;
    EXPECT_EQ(*folders, c.folders) << c.rule.value_or("(none)");
  }
}

TEST(ResolveSubfolder, GivesTheValidationSentence) {
  auto folders = resolve_subfolder("  {year}/{title} ", kMay3At1030Utc);
  ASSERT_FALSE(folders);
  EXPECT_EQ(folders.error().message,
            "{title} works in a filename, not a folder rule. Renaming a recording would have to "
            "move the file to another folder.");
}

} // namespace
} // namespace vorma::app::exports
