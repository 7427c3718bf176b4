/*
 * Runs the stale-model cleanup against a real directory tree in a temporary folder. The tests fill
 * root() with packs, partial downloads, stray files or links, call the cleanup, and then compare
 * the returned totals, what is left on disk and the captured log. The totals are given as folders,
 * files and bytes, in that order. The last test drives the delayed start instead, with a hand-held
 * timer and pool, so it needs no waiting.
 */
#include "app/download/stale_cleanup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/download/local_model_folder.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

namespace fs = std::filesystem;
using vorma::testing::LogCapture;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

class StaleModelCleanupTest : public ::testing::Test {
protected:
  // The fixture does not create this folder, so a test that writes straight into it has to create
  // it first, and an untouched fixture is the missing-folder case.
  fs::path root() const { return dir.path() / "Models"; }
  void folder_with(const std::string& name, std::size_t bytes) {
    // The bytes sit one level down, so a freed size is right only if folders are measured
    // recursively.
    fs::create_directories(root() / name / "sub");
    write_file(root() / name / "sub" / "weights.bin", std::string(bytes, 'x'));
  }
  bool exists(const std::string& name) const {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link counts as present whatever its target
    // is. The error code overload makes a missing entry false, not an exception.
    return fs::exists(fs::symlink_status(root() / name, ec));
  }
  bool logged_at(log::Level level, std::string_view text) const {
    for (const auto& line : logs.lines())
      if (line.level == level && line.message == text) return true;
    return false;
  }

  TempFolder dir;
  std::vector<ModelPack> catalogue = model_catalogue();
  LogCapture logs;
};

TEST_F(StaleModelCleanupTest, RemovesWhatTheCatalogueDoesNotNameAndKeepsDownloadsInProgress) {
  folder_with("silero-vad-win-v2", 10);
  folder_with("old-pack", 1'048'576);
  folder_with("Silero-VAD-win-v2", 524'288); // names are compared exactly
  write_file(root() / "notes.txt", "hello");
  write_file(root() / "silero-vad-win-v2.zip.part", "partial");
  fs::create_directories(root() / "wespeaker-streaming-win.part");
  fs::create_directories(root() / ".part"); // five characters: still a partial name

  const StaleCleanup removed = clean_stale_models(root(), catalogue);
  // The two folders give 1,048,576 + 524,288 = 1,572,864 bytes and "hello" adds 5. That total is
  // logged as 1.5 MB, so a megabyte here is 1,048,576 bytes.
  EXPECT_EQ(removed, (StaleCleanup{2, 1, 1'572'864 + 5}));
  EXPECT_TRUE(exists("silero-vad-win-v2"));
  EXPECT_TRUE(exists("silero-vad-win-v2.zip.part"));
  EXPECT_TRUE(exists("wespeaker-streaming-win.part"));
  EXPECT_FALSE(exists("old-pack"));
  EXPECT_FALSE(exists("Silero-VAD-win-v2"));
  EXPECT_FALSE(exists("notes.txt"));
  EXPECT_TRUE(exists(".part"));
  EXPECT_TRUE(
      logs.contains("Removed stale folder: " + (root() / "old-pack").string() + " (1.0 MB)"));
  EXPECT_TRUE(logs.contains("Removed stale file: " + (root() / "notes.txt").string()));
  EXPECT_TRUE(logged_at(log::Level::Info, "Stale model cleanup: removed 2 folder(s) and 1 stray "
                                          "file(s), freed 1.5 MB"));
}

TEST_F(StaleModelCleanupTest, DownloadsLeftUntouchedForADayAreRemoved) {
  struct Entry {
    std::string name;
    bool folder;
    std::chrono::hours age;
    bool kept;
  };
  // The ages lie on both sides of 24 hours: 25 is removed, 23 is kept. Age decides and the
  // catalogue does not: "old-pack.part" stays after one hour although a finished "old-pack" folder
  // would go.
  const Entry entries[] = {
      {"silero-vad-win-v2.zip.part", false, std::chrono::hours(25), false},
      {"wespeaker-streaming-win.part", true, std::chrono::hours(25), false},
      {"old-pack.zip.part", false, std::chrono::hours(24 * 30), false},
      {"parakeet-ultra-win.zip.part", false, std::chrono::hours(23), true},
      {"old-pack.part", true, std::chrono::hours(1), true},
  };
  const auto now = fs::file_time_type::clock::now();
  for (const Entry& e : entries) {
    if (e.folder) {
      folder_with(e.name, 1'048'576);
    } else {
      fs::create_directories(root());
      write_file(root() / e.name, std::string(524'288, 'z'));
    }
    // Set last, because creating "sub" inside a folder renews the folder's own time. The contents
    // stay fresh, so the time of the top entry is what counts.
    fs::last_write_time(root() / e.name, now - e.age);
  }

  const StaleCleanup removed = clean_stale_models(root(), catalogue);
  // One folder of 1,048,576 bytes and two files of 524,288 make 2,097,152, the 2.0 MB in the
  // summary line.
  EXPECT_EQ(removed, (StaleCleanup{1, 2, 1'048'576 + 2 * 524'288}));
  for (const Entry& e : entries)
    EXPECT_EQ(exists(e.name), e.kept) << e.name;
  EXPECT_TRUE(logs.contains("Removed abandoned download: " +
                            (root() / "wespeaker-streaming-win.part").string() + " (1.0 MB)"));
  EXPECT_TRUE(logs.contains(
      "Removed abandoned download: " + (root() / "old-pack.zip.part").string() + " (0.5 MB)"));
  EXPECT_TRUE(logged_at(log::Level::Info, "Stale model cleanup: removed 1 folder(s) and 2 stray "
                                          "file(s), freed 2.0 MB"));
}

TEST_F(StaleModelCleanupTest, LinksAreKeptAndNothingBehindThemIsDeleted) {
  fs::create_directories(root());
  // The name climbs out of the root, so the target lies beside "Models" and the cleanup can reach
  // it through the link alone.
  folder_with("../elsewhere", 100);
  fs::create_directory_symlink(dir.path() / "elsewhere", root() / "link-to-folder");
  write_file(dir.path() / "outside.txt", "keep");
  fs::create_symlink(dir.path() / "outside.txt", root() / "link-to-file");
  // An empty result shows that links are not counted either, neither as folders nor as files.
  EXPECT_EQ(clean_stale_models(root(), catalogue), StaleCleanup{});
  EXPECT_TRUE(exists("link-to-folder"));
  EXPECT_TRUE(exists("link-to-file"));
  EXPECT_TRUE(fs::exists(dir.path() / "elsewhere" / "sub" / "weights.bin"));
  EXPECT_TRUE(logged_at(log::Level::Debug, "Stale model cleanup: nothing to remove"));
}

TEST_F(StaleModelCleanupTest, AnEmptyOrMissingFolderHasNothingToRemove) {
  // The first call finds no root at all, the second an empty one. Both must give the same empty
  // result, without an error.
  EXPECT_EQ(clean_stale_models(root(), catalogue), StaleCleanup{});
  fs::create_directories(root());
  EXPECT_EQ(clean_stale_models(root(), catalogue), StaleCleanup{});
  EXPECT_TRUE(logged_at(log::Level::Debug, "Stale model cleanup: nothing to remove"));
}

TEST_F(StaleModelCleanupTest, OnlyTheFirstLegacyModelFolderIsReusedTheOtherIsCleanedUp) {
  for (const char* legacy : {"qwen3.5-4b-win", "qwen3.5-4b"}) {
    fs::create_directories(root() / legacy);
    write_file(root() / legacy / "Qwen3.5-4B-Q4_K_M.gguf", "gguf");
  }
  // The reuse has to run before the cleanup, which deletes a legacy folder still under its old
  // name, as happens below to the second one.
  EXPECT_EQ(reuse_local_model_folder(root()), LocalModelFolderReuse::Reused);
  EXPECT_TRUE(logs.contains("Reused qwen3.5-4b-win as qwen3.5-4b-gguf — saved a GGUF re-download"));
  const StaleCleanup removed = clean_stale_models(root(), catalogue);
  EXPECT_EQ(removed.folders_removed, 1u);
  EXPECT_TRUE(exists("qwen3.5-4b-gguf"));
  EXPECT_FALSE(exists("qwen3.5-4b"));
}

TEST_F(StaleModelCleanupTest, TheScheduledCleanupWaitsTenSecondsThenRunsOnTheBlockingPool) {
  folder_with("old-pack", 1);
  std::vector<std::chrono::milliseconds> delays;
  std::function<void()> timer;
  std::function<void()> blocking;
  // Both callbacks just store their task, so the test decides when each stage runs.
  spawn_stale_model_cleanup(
      [&](std::chrono::milliseconds delay, std::function<void()> task) {
        delays.push_back(delay);
        timer = std::move(task);
      },
      [&](std::function<void()> task) { blocking = std::move(task); }, root());
  EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(10)}));
  ASSERT_TRUE(timer);
  timer();
  // The timer deletes nothing itself; it hands the work to the blocking pool, and the folder goes
  // when that task runs.
  EXPECT_TRUE(exists("old-pack"));
  ASSERT_TRUE(blocking);
  blocking();
  EXPECT_FALSE(exists("old-pack"));
}

} // namespace
} // namespace vorma::app
