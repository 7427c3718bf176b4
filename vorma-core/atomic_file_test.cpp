#include "vorma-core/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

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
      {".vorma-.tmp", false},
      // The form earlier versions wrote is also the name a user's own file can
      // have: it is not recognised.
      {".notes.md.tmp-1234-0", false},
      {".budget.xlsx.tmp-1-17", false},
      {"notes.md", false},
      {".hidden", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_replace_temporary(c.name), c.temporary) << c.name;
}

// Only a regular file of the writer's own form, untouched for more than ten
// minutes and of no process running here, is abandoned. Ages are set on the
// files rather than waited for.
TEST_F(AtomicFileTest, OnlyTemporariesThatCanOnlyBeAbandonedGo) {
  using std::chrono::minutes;
  const std::string dead = std::to_string(testing::ended_process_id());
  const std::string own = std::to_string(::getpid());
  testing::TempFolder elsewhere{"vorma-atomic-elsewhere"};
  const fs::path outside = elsewhere.path();
  testing::write_file(outside / "target", "theirs");
  struct Case {
    std::string name;
    minutes age;
    bool link;
    bool gone;
  };
  const std::vector<Case> cases{
      {".vorma-" + dead + "-2.tmp", minutes(11), false, true},
      {".vorma-" + dead + "-3.tmp", minutes(9), false, false}, // still being written
      {".vorma-" + own + "-3.tmp", minutes(60), false, false},
      {".vorma-1-0.tmp", minutes(60), false, false}, // a running process's
      {".vorma-" + dead + "-4.tmp", minutes(60), true, false},
      {".notes.md.tmp-" + dead + "-0", minutes(60), false, false},
      {".vorma-" + dead + "-2.tmp.bak", minutes(60), false, false},
      {"notes.md", minutes(60), false, false},
  };
  const auto now = std::chrono::system_clock::now();
  for (const Case& c : cases) {
    const fs::path path = dir / c.name;
    if (c.link) {
      // The link's own time and its target's are both old.
      fs::create_symlink(outside / "target", path);
      ASSERT_TRUE(testing::set_write_time(outside / "target", now - c.age));
    } else {
      testing::write_file(path, "x");
    }
    ASSERT_TRUE(testing::set_write_time(path, now - c.age));
  }
  remove_abandoned_temporaries(dir);
  for (const Case& c : cases)
    EXPECT_EQ(fs::symlink_status(dir / c.name).type() == fs::file_type::not_found, c.gone)
        << c.name;
  EXPECT_EQ(testing::read_file(outside / "target"), "theirs");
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
