#include "vorma-core/atomic_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vorma {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vorma-atomic-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::size_t entries() { return std::distance(fs::directory_iterator(dir), {}); }
  fs::path dir;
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

}  // namespace
}  // namespace vorma
