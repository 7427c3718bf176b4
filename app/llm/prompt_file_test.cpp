/*
 * Checks the prompt file on a real temporary directory: its content, its modes, the lifetime of
 * its folder across a move, and relative base paths. The last test covers the argument
 * substitution, which touches no files.
 */
#include "app/llm/prompt_file.h"

#include <optional>
#include <regex>

#include <gtest/gtest.h>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::llm {
namespace {

namespace fs = std::filesystem;
using vorma::testing::mode_of;
using vorma::testing::read_file;
using vorma::testing::TempFolder;

TEST(WritePromptFile, WritesAPrivateFileAndDeletesItsFolderOnRelease) {
  TempFolder dir;
  fs::path folder;
  // The first round has multi-byte characters, so a write that altered bytes would show; the
  // second expects an empty prompt to produce a file too.
  for (const std::string& prompt : {std::string("Be brief.\nÄrger – ok"), std::string()}) {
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
  // The comma operator creates the directory first, drops that result and keeps the one of the
  // write.
  auto made = (fs::create_directory("work"), write_prompt_file("work", "x"));
  // Restored before the assertions, because a failing ASSERT returns at once and would leave later
  // tests in the temporary directory.
  fs::current_path(previous);

  EXPECT_FALSE(file);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_TRUE(made->path().is_absolute());
  EXPECT_EQ(made->folder().parent_path(), dir.path() / "work");
}

TEST(SubstitutePromptFileArg, ReplacesOnlyWholePlaceholders) {
  // Near misses with a leading "x" or a trailing space must come through unchanged, while both
  // exact matches are replaced.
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
