#include "vorma-core/atomic_file.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace vorma
