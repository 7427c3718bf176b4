/*
 * Checks path merging, the not-found wording and the private prompt files, using real temporary
 * folders where the disk matters. The text functions run through tables of cases, and a mismatch
 * prints the row's name or input and lets the remaining rows run. The file tests look at modes,
 * contents and deletion on disk. One test changes the working folder of the whole process and puts
 * it back before its first assertion.
 */
#include "app/llm/cli_path.h"

#include <sys/stat.h>

#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::llm {
namespace {

namespace fs = std::filesystem;
using vorma::testing::read_file;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

// lstat looks at the entry itself, so a link standing where a file or folder is expected would
// show its own mode and not its target's. The mask drops the file type bits, which lets the result
// be compared with a plain 0700.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(MergeSearchPaths, MergesInOrderAndDropsDuplicates) {
  struct Case {
    const char* name;
    SearchPathSources sources;
    std::optional<std::string> expected;
  };
  // In the first row "/opt/tools/" and "/usr/bin" come from the machine text. The user's entries
  // then match them once slashes and spaces are ignored, and the process text has only "/sbin"
  // left to add.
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
  // The comment and the LANG line must be passed over, and the second PATH line must replace the
  // first, without its quotes.
  write_file(env, "# managed\nLANG=C\nPATH=\"/usr/old\"\nPATH=\"/usr/local/bin:/usr/bin\"\n");
  const auto home = dir.path() / "home";
  fs::create_directories(home / ".local/bin"); // ~/bin does not exist

  // "/usr/bin" is already in the machine text, so of the process entries only "/snap/bin" is
  // added, after the user's folder.
  EXPECT_EQ(registry_path(env, home, "/usr/bin:/snap/bin"),
            "/usr/local/bin:/usr/bin:" + (home / ".local/bin").string() + ":/snap/bin");

  // No machine PATH and no user folder: nothing, so the child keeps the process PATH.
  EXPECT_EQ(registry_path(dir.path() / "missing", dir.path() / "nohome", "/usr/bin"), std::nullopt);
  // Only the user's folder.
  fs::create_directories(home / "bin");
  EXPECT_EQ(registry_path(dir.path() / "missing", home, std::nullopt),
            (home / ".local/bin").string() + ":" + (home / "bin").string());
}

TEST(FindOnPath, AppendsTheToolFolderOnlyWhenMissing) {
  struct Case {
    const char* tool;
    std::string value;
    std::string expected;
  };
  // A row whose folder is already present expects the value back in its own spelling, extra slash
  // included. The row with an empty value expects the folder alone, with no colon before it.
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
  // The test needs a PATH in its environment and stops at the next line without one, as the
  // expected text is made from it.
  const char* path = std::getenv("PATH");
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
  // The last row pins the fall-through: a command without wording of its own gets the not-found
  // text even when the check was unfinished.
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

TEST(WritePromptFile, WritesAPrivateFileAndDeletesItsFolderOnRelease) {
  TempFolder dir;
  fs::path folder;
  // The first prompt holds a line break and non-ASCII characters, to show that bytes pass
  // unchanged; the empty one must still produce a file.
  for (const std::string& prompt : {std::string("Be brief.\nÄrger – ok"), std::string()}) {
    // Declared outside the inner block so that it outlives `file`, whose destructor runs at the
    // end of that block.
    std::optional<PromptFile> kept;
    {
      auto file = write_prompt_file(dir.path(), prompt);
      ASSERT_TRUE(file) << file.error().message;
      folder = file->folder();
      EXPECT_EQ(folder.parent_path(), dir.path());
      EXPECT_TRUE(
          std::regex_match(folder.filename().string(), std::regex("vorma-prompt-[A-Za-z0-9]{6}")));
      EXPECT_EQ(file->path(), folder / "system-prompt.txt");
      EXPECT_EQ(read_file(file->path()), prompt);
      EXPECT_EQ(mode_of(folder), 0700u);
      EXPECT_EQ(mode_of(file->path()), 0600u);
      kept.emplace(std::move(*file));
    }
    // The moved-from value deleted nothing; the last owner deletes the folder.
    EXPECT_TRUE(fs::exists(kept->path()));
    kept.reset();
    EXPECT_FALSE(fs::exists(folder));
  }
}

TEST(WritePromptFile, ResolvesARelativeBaseAndLeavesNothingOnFailure) {
  TempFolder dir;
  const auto previous = fs::current_path();
  fs::current_path(dir.path());
  auto file = write_prompt_file("work", "x"); // "work" does not exist: parents are not made
  // The comma operator makes the folder first and then yields the result of the second call, so
  // the same relative base fails once and succeeds once.
  auto made = (fs::create_directory("work"), write_prompt_file("work", "x"));
  // Restored before the assertions because a failing ASSERT_TRUE leaves the test at once and would
  // skip a later restore.
  fs::current_path(previous);

  EXPECT_FALSE(file);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_TRUE(made->path().is_absolute());
  EXPECT_EQ(made->folder().parent_path(), dir.path() / "work");
}

TEST(CreatePrivateFolder, UsesThePrefixAndFreshNames) {
  TempFolder dir;
  auto first = create_private_folder(dir.path(), "vorma-cli-");
  auto second = create_private_folder(dir.path(), "vorma-cli-");
  ASSERT_TRUE(first && second);
  // Both folders are still owned and on disk here, so equal names would mean that one had been
  // reused.
  EXPECT_NE(first->path(), second->path());
  EXPECT_TRUE(first->path().filename().string().starts_with("vorma-cli-"));
  EXPECT_EQ(mode_of(first->path()), 0700u);
}

TEST(SubstitutePromptFileArg, ReplacesOnlyWholePlaceholders) {
  // The placeholder stands alone twice, to show that each match is replaced; the variants with a
  // leading "x" or a trailing space must stay as they are.
  const std::vector<std::string> args = {
      "--system-prompt-file", "{vorma-system-prompt-file}", "x{vorma-system-prompt-file}",
      "{vorma-system-prompt-file} ", "{vorma-system-prompt-file}"};
  EXPECT_EQ(substitute_prompt_file_arg(args, "/tmp/p/system-prompt.txt"),
            (std::vector<std::string>{"--system-prompt-file", "/tmp/p/system-prompt.txt",
                                      "x{vorma-system-prompt-file}", "{vorma-system-prompt-file} ",
                                      "/tmp/p/system-prompt.txt"}));
}

} // namespace
} // namespace vorma::app::llm
