/*
 * Checks the building of a child's PATH and the not-found messages, mostly with tables of cases
 * whose failure output identifies the row. The environment file and home folder are made in a
 * temporary folder, so the merging tests don't depend on the machine's own; only the process-PATH
 * fallback reads the real environment.
 */
#include "app/cli_path/search_path.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

namespace fs = std::filesystem;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

TEST(MergeSearchPaths, MergesInOrderAndDropsDuplicates) {
  struct Case {
    const char* name;
    SearchPathSources sources;
    std::optional<std::string> expected;
  };
  // Sources are listed as machine, user, process. In the first row the user's /opt/tools and
  // padded /usr/bin match entries already taken from the machine text, so only the process's /sbin
  // is added, and the first spelling, with its slash, stays.
  const Case cases[] = {
      {"trailing slash and blanks make duplicates",
       {"/opt/tools/:/usr/bin", "/opt/tools: /usr/bin :", "/usr/bin:/sbin"},
       "/opt/tools/:/usr/bin:/sbin"},
      {"blank entries dropped, spaces trimmed", {"   :  /a  ::", std::nullopt, "/b"}, "/a:/b"},
      {"only the user text",
       {std::nullopt, "/home/u/bin", "/usr/bin:/home/u/bin/"},
       "/home/u/bin:/usr/bin"},
      {"neither machine nor user", {std::nullopt, std::nullopt, "/usr/bin"}, std::nullopt},
      {"case differs: two entries",
       {"/opt/Tools", "/opt/tools", std::nullopt},
       "/opt/Tools:/opt/tools"},
      {"present even when empty", {"", std::nullopt, std::nullopt}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(merge_search_paths(c.sources), c.expected) << c.name;
}

TEST(RegistryPath, ReadsEnvironmentFileAndExistingUserFolders) {
  TempFolder dir;
  const auto env = dir.path() / "environment";
  // Two PATH lines show that the last one wins, with its quotes removed; the comment and LANG
  // lines are passed over.
  write_file(env, "# managed\nLANG=C\nPATH=\"/usr/old\"\nPATH=\"/usr/local/bin:/usr/bin\"\n");
  const auto home = dir.path() / "home";
  fs::create_directories(home / ".local/bin"); // ~/bin does not exist

  // The user's folder goes between the machine's entries and the process's, and the process's
  // /usr/bin is dropped as already present.
  EXPECT_EQ(registry_path(env, home, "/usr/bin:/snap/bin"),
            "/usr/local/bin:/usr/bin:" + (home / ".local/bin").string() + ":/snap/bin");

  // No machine PATH and no user folder: nothing, so the child keeps the process PATH.
  EXPECT_EQ(registry_path(dir.path() / "missing", dir.path() / "nohome", "/usr/bin"), std::nullopt);
  // Only the user's folder.
  fs::create_directories(home / "bin");
  // The bin folder made just now is picked up because the folders are looked at on every call.
  EXPECT_EQ(registry_path(dir.path() / "missing", home, std::nullopt),
            (home / ".local/bin").string() + ":" + (home / "bin").string());
}

TEST(FindOnPath, AppendsTheToolFolderOnlyWhenMissing) {
  struct Case {
    const char* tool;
    std::string value;
    std::string expected;
  };
  // The value comes back unchanged when the tool has no folder part, when its folder can't be
  // written as one entry, or when an entry already names it; otherwise the folder goes last, so
  // existing entries keep precedence.
  const Case cases[] = {
      {"codex", "/usr/bin", "/usr/bin"},              // no folder part
      {"/opt/odd:dir/codex", "/usr/bin", "/usr/bin"}, // folder with a separator
      {"/opt/tools/codex", "/opt/tools/:/usr/bin", "/opt/tools/:/usr/bin"},
      {"/opt/tools//codex", "/usr/bin:/opt/tools", "/usr/bin:/opt/tools"},
      {"/opt/Tools/codex", "/opt/tools", "/opt/tools:/opt/Tools"}, // exact comparison
      {"/opt/tools/codex", "/usr/bin", "/usr/bin:/opt/tools"},
      {"/opt/tools/codex", "", "/opt/tools"},
      {"/codex", "/usr/bin", "/usr/bin:/"},
      {"/codex", "/usr/bin::/", "/usr/bin::/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(find_on_path(c.tool, c.value), c.expected) << c.tool << " on " << c.value;
}

TEST(FindOnPath, FallsBackToTheProcessPath) {
  const char* path = std::getenv("PATH");
  // Has to stop the test here: building a std::string from a null pointer is undefined.
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(find_on_path("codex", std::nullopt), std::string(path));
}

TEST(CliNotFoundError, WordsEachFailure) {
  struct Case {
    const char* command;
    const char* label;
    LookupFailure failure;
    const char* expected;
  };
  // The last row has an unfinished check for a command without its own wording, so it gets the
  // not-found sentence.
  const Case cases[] = {
      {"codex", "Codex", LookupFailure::CheckUnfinished,
       "Couldn't check whether Codex is installed. Try again."},
      {"claude", "Claude Code", LookupFailure::CheckUnfinished,
       "Couldn't check whether Claude Code is installed. Try again."},
      {"claude", "Claude Code", LookupFailure::NotFound,
       "Claude Code was not found. Install it, or check that it's on your PATH."},
      {"other", "Other", LookupFailure::CheckUnfinished,
       "Other was not found. Install it, or check that it's on your PATH."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cli_not_found_error(c.command, c.label, c.failure), c.expected) << c.command;
}

} // namespace
} // namespace vorma::app
