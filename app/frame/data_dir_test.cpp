/*
 * Checks on real folders that only newly made ones get mode 0700 and that a file in the way is
 * reported as an error.
 */
#include "app/frame/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {
namespace fs = std::filesystem;

// The mask drops the file type and keeps the permission bits. A failed stat gives 0, which matches
// no mode expected here.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(PrivateFolder, NewFoldersAre0700AndOldOnesKeepTheirMode) {
  vorma::testing::TempFolder dir{"vorma-private"};
  const fs::path wide = dir.path() / "wide";
  fs::create_directories(wide);
  // Set explicitly, because the umask decides what create_directories leaves.
  fs::permissions(wide, fs::perms(0755));
  const fs::path deep = wide / "data" / "vorma";

  ASSERT_TRUE(create_private_folder(deep));
  EXPECT_EQ(mode_of(wide / "data"), 0700u);
  EXPECT_EQ(mode_of(deep), 0700u);
  EXPECT_EQ(mode_of(wide), 0755u);
  EXPECT_TRUE(create_private_folder(deep)); // already there

  vorma::testing::write_file(dir.path() / "file", "x");
  auto blocked = create_private_folder(dir.path() / "file");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "Not a directory");
  // Here the file blocks a parent, so the error comes out of the recursion.
  EXPECT_FALSE(create_private_folder(dir.path() / "file" / "below"));
}

} // namespace
} // namespace vorma::app
