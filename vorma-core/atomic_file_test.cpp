#include "vorma-core/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "vorma-core/fd_io.h"
#include "vorma-core/testing/child_process.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
  std::string read(const fs::path& p) { return testing::read_file(p); }
  std::size_t entries() { return temp.entries().size(); }
  testing::TempFolder temp{"vorma-atomic"};
  const fs::path dir = temp.path();
};

TEST_F(AtomicFileTest, ReplacesTheFileAndLeavesNoTemporary) {
  const fs::path target = dir / "settings.json";
  ASSERT_TRUE(write_file_atomically(target, "old"));
  ASSERT_TRUE(write_file_atomically(target, "new"));
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, AFailedStepBeforeTheRenameKeepsTheOldFile) {
  const fs::path target = dir / "settings.json";
  ASSERT_TRUE(write_file_atomically(target, "old"));
  auto written = write_file_atomically(target, "new", [] { return Status(fail("no room aside")); });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "no room aside");
  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, AMissingFolderIsAnErrorNamingThePath) {
  auto written = write_file_atomically(dir / "missing" / "x.json", "data");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("write " + (dir / "missing" / "x.json").string() + ": "),
            std::string::npos);
}

// A write cut off midway (here by the filler's own failure; a kill stops at the
// same place) never reaches the target: it keeps its old bytes until the rename.
TEST_F(AtomicFileTest, AFillCutOffMidwayLeavesTheOldFileWholeAndNoTemporary) {
  const fs::path target = dir / "notes.md";
  testing::write_file(target, "old export");
  auto replaced = replace_file_atomically(
      target,
      [&](int fd) -> Status {
        EXPECT_TRUE(write_all(fd, "half of the"));
        EXPECT_EQ(read(target), "old export");
        return fail("No space left on device");
      },
      0666);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().message, "No space left on device");
  EXPECT_EQ(read(target), "old export");
  EXPECT_EQ(temp.entries(), std::vector<std::string>{"notes.md"});
}

TEST_F(AtomicFileTest, ReplaceCreatesTheFileWithTheModeLessTheUmaskAndBareSystemErrors) {
  const mode_t previous = ::umask(022);
  const fs::path target = dir / "notes.md";
  auto replaced = replace_file_atomically(
      target, [](int fd) -> Status { return write_all(fd, "new") ? Status() : fail("short"); },
      0666);
  ::umask(previous);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(testing::mode_of(target), 0644u);

  auto missing = replace_file_atomically(
      dir / "gone" / "notes.md", [](int) { return Status(); }, 0666);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

TEST(ReplaceTemporaryName, OnlyTheWritersOwnPatternCounts) {
  struct Case {
    const char* name;
    bool temporary;
  };
  const Case cases[] = {
      {".vorma-1234-0.tmp", true},
      {".vorma-1-17.tmp", true},
      {".vorma-12x4-0.tmp", false},
      {".vorma-1234-.tmp", false},
      {".vorma-0-3.tmp", false},
      {".vorma-1234-0.tmp.md", false},
      {"vorma-1234-0.tmp", false},
      // The form earlier versions wrote.
      {".notes.md.tmp-1234-0", true},
      {".a.tmp-1-17", true},
      {".notes.md.tmp-12x4-0", false},
      {".notes.md.tmp-1234-", false},
      {".notes.md.tmp-1234", false},
      {".notes.md.tmp-0-3", false},
      {"notes.md.tmp-1234-0", false},
      {"..tmp-1234-0", false},
      {"notes.md", false},
      {".hidden", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_replace_temporary(c.name), c.temporary) << c.name;
}

TEST_F(AtomicFileTest, AbandonedTemporariesGoAndThoseOfRunningWritersStay) {
  const std::string dead = std::to_string(testing::ended_process_id());
  const std::string own = std::to_string(::getpid());
  for (const std::string& name :
       {".vorma-" + dead + "-2.tmp", ".notes.md.tmp-" + dead + "-0",
        ".notes_0.png.tmp-" + dead + "-4", ".vorma-" + own + "-3.tmp",
        ".notes.md.tmp-" + own + "-9", std::string(".notes.md.tmp-1-0"), std::string("notes.md"),
        std::string(".notes.md.tmp-old"), ".vorma-" + dead + "-2.tmp.bak"})
    testing::write_file(dir / name, "x");
  remove_abandoned_temporaries(dir);
  std::vector<std::string> kept{
      ".vorma-" + own + "-3.tmp", ".notes.md.tmp-" + own + "-9",   ".notes.md.tmp-1-0",
      ".notes.md.tmp-old",        ".vorma-" + dead + "-2.tmp.bak", "notes.md"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(temp.entries(), kept);
}

// A name of the system's full 255 bytes is written as a shorter one is: the
// temporary beside it is no longer than a fixed few bytes.
TEST_F(AtomicFileTest, ATargetNameOfTheFullLengthIsReplaced) {
  const fs::path target = dir / (std::string(252, 'n') + ".md");
  ASSERT_TRUE(write_file_atomically(target, "old"));
  auto replaced = replace_file_atomically(
      target, [](int fd) -> Status { return write_all(fd, "new") ? Status() : fail("short"); },
      0666);
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(entries(), 1u);
}

// A killed earlier process may have had this process's id; its leftovers
// look like writes of our own and stay, and must not block the next write.
TEST_F(AtomicFileTest, LeftoversUnderThisProcesssOwnIdDoNotBlockAWrite) {
  const fs::path target = dir / "notes.md";
  for (int n = 0; n < 64; ++n)
    testing::write_file(
        dir / (".vorma-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp"), "left");
  ASSERT_TRUE(write_file_atomically(target, "whole"));
  EXPECT_EQ(read(target), "whole");
  EXPECT_EQ(entries(), 65u);
}

} // namespace
} // namespace vorma
