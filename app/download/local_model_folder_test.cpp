/*
 * Runs the folder reuse on real temporary folders and compares the result, the remaining entries
 * and the log. A table covers the ordinary outcomes through one parameterised test. The failed
 * rename has a test of its own, because it needs a link in the way and an error text that cannot
 * be matched exactly.
 */
#include "app/download/local_model_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

namespace fs = std::filesystem;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

struct ReuseCase {
  std::string name;
  // Folders made under the models folder, and which of them hold the model file.
  std::vector<std::string> folders;
  // Should name folders that are also listed in `folders`, since those are the ones created
  // beforehand.
  std::vector<std::string> with_model;
  LocalModelFolderReuse expected;
  // What the models folder holds afterwards (sorted), and which hold the file.
  std::vector<std::string> after;
  // Checked separately from the names, because a folder can exist without the file.
  std::vector<std::string> after_with_model;
  // Empty means that nothing may be logged.
  std::string log_line;
};

class LocalModelFolderTest : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(LocalModelFolderTest, RenamesTheFirstOlderFolderThatHoldsTheModel) {
  const ReuseCase& c = GetParam();
  TempFolder root;
  for (const auto& folder : c.folders)
    fs::create_directories(root.path() / folder);
  for (const auto& folder : c.with_model)
    write_file(root.path() / folder / std::string(kLocalModelFile), "gguf");

  // Capturing starts before the call, so the line it logs is recorded.
  vorma::testing::LogCapture logs;
  EXPECT_EQ(reuse_local_model_folder(root.path()), c.expected);

  // The comparison covers the whole listing in order, so a leftover or extra folder fails the case
  // too.
  EXPECT_EQ(root.entries(), c.after);
  for (const auto& folder : c.after_with_model)
    EXPECT_TRUE(fs::is_regular_file(root.path() / folder / std::string(kLocalModelFile))) << folder;
  if (c.log_line.empty()) {
    EXPECT_TRUE(logs.lines().empty());
  } else {
    // An assertion that stops the test, since the next lines index the first entry.
    ASSERT_EQ(logs.lines().size(), 1u);
    EXPECT_EQ(logs.lines()[0].message, c.log_line);
    EXPECT_EQ(logs.lines()[0].target, "vorma_app::download::stale_cleanup");
  }
}

// In the first case both older folders hold the file: the `-win` one is renamed and the other
// stays, so two folders hold it afterwards. In the second, `-win` lacks the file and is passed
// over. In the third, the current folder is empty but still blocks the reuse. The last has a
// candidate without the file, so nothing moves and nothing is logged.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalModelFolderTest,
    ::testing::Values(
        ReuseCase{"WinFolderIsReusedAndTheOtherNotLookedAt",
                  {"qwen3.5-4b-win", "qwen3.5-4b"},
                  {"qwen3.5-4b-win", "qwen3.5-4b"},
                  LocalModelFolderReuse::Reused,
                  {"qwen3.5-4b", "qwen3.5-4b-gguf"},
                  {"qwen3.5-4b", "qwen3.5-4b-gguf"},
                  "Reused qwen3.5-4b-win as qwen3.5-4b-gguf — saved a GGUF re-download"},
        ReuseCase{"OnlyTheFolderWithTheFileIsMoved",
                  {"qwen3.5-4b-win", "qwen3.5-4b"},
                  {"qwen3.5-4b"},
                  LocalModelFolderReuse::Reused,
                  {"qwen3.5-4b-gguf", "qwen3.5-4b-win"},
                  {"qwen3.5-4b-gguf"},
                  "Reused qwen3.5-4b as qwen3.5-4b-gguf — saved a GGUF re-download"},
        ReuseCase{"CurrentFolderPresentLeavesOlderOnesAlone",
                  {"qwen3.5-4b-gguf", "qwen3.5-4b-win"},
                  {"qwen3.5-4b-win"},
                  LocalModelFolderReuse::AlreadyPresent,
                  {"qwen3.5-4b-gguf", "qwen3.5-4b-win"},
                  {"qwen3.5-4b-win"},
                  ""},
        ReuseCase{"OlderFolderWithoutTheFileIsNotReused",
                  {"qwen3.5-4b-win"},
                  {},
                  LocalModelFolderReuse::NothingToReuse,
                  {"qwen3.5-4b-win"},
                  {},
                  ""}),
    [](const auto& info) { return info.param.name; });

TEST(LocalModelFolderFailure, AFailedRenameIsLoggedAndNoOtherFolderTried) {
  TempFolder root;
  // Both folders get the file, so the second would be a valid choice if the search went on after
  // the failure.
  for (std::string_view older : kOlderLocalModelFolders) {
    fs::create_directories(root.path() / older);
    write_file(root.path() / older / std::string(kLocalModelFile), "gguf");
  }
  // A dangling link under the current name: its metadata cannot be read, and a
  // folder cannot be renamed over it.
  fs::create_symlink(root.path() / "gone", root.path() / kLocalModelFolder);

  vorma::testing::LogCapture logs;
  EXPECT_EQ(reuse_local_model_folder(root.path()), LocalModelFolderReuse::RenameFailed);

  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].level, log::Level::Warn);
  // Only the start and end are compared, because the system's error text between the brackets
  // varies by platform.
  EXPECT_TRUE(
      logs.lines()[0].message.starts_with("Could not reuse qwen3.5-4b-win as qwen3.5-4b-gguf ("))
      << logs.lines()[0].message;
  EXPECT_TRUE(logs.lines()[0].message.ends_with("); will re-download"));
  // Both files must still be in their old places, which shows that the failure moved nothing.
  for (std::string_view older : kOlderLocalModelFolders)
    EXPECT_TRUE(fs::is_regular_file(root.path() / older / std::string(kLocalModelFile)));
}

} // namespace
} // namespace vorma::app
