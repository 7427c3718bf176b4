#include "app/frame/private_files.h"

#include <gtest/gtest.h>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

namespace fs = std::filesystem;
using vorma::testing::mode_of;
using vorma::testing::read_file;
using vorma::testing::TempFolder;

TEST(WritePrivateFile, WritesANewOwnerOnlyFileAndRefusesAnExistingEntryOrLink) {
  TempFolder dir;
  const fs::path file = dir.path() / "config.json";
  ASSERT_TRUE(write_private_file(file, "{}"));
  EXPECT_EQ(read_file(file), "{}");
  EXPECT_EQ(mode_of(file), 0600u);

  fs::create_symlink(dir.path() / "elsewhere", dir.path() / "link");
  for (const fs::path& taken : {file, dir.path() / "link"})
    EXPECT_FALSE(write_private_file(taken, "again")) << taken;
  EXPECT_EQ(read_file(file), "{}");
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
}

TEST(CreatePrivateFolder, UsesThePrefixAndFreshNames) {
  TempFolder dir;
  auto first = create_private_folder(dir.path(), "vorma-cli-");
  auto second = create_private_folder(dir.path(), "vorma-cli-");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path(), second->path());
  EXPECT_TRUE(first->path().filename().string().starts_with("vorma-cli-"));
  EXPECT_EQ(mode_of(first->path()), 0700u);
}

} // namespace
} // namespace vorma::app
