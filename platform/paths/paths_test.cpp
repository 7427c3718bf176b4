/*
 * Runs the lookups under a temporarily changed environment, and the folder checks against real
 * files. What the runtime folder turns out to be depends on whether the system offers this user a
 * session folder, so that test accepts either place.
 */
#include "platform/paths/paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::paths {
namespace {

// Sets a variable for one scope, or unsets it when the value is null, and puts the former state
// back at the end. It changes the environment of the whole process, so no other thread may be
// reading it meanwhile.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change, since setenv may invalidate what getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  // Empty when the variable was not set before, which is distinct from a variable set to an empty
  // string.
  std::optional<std::string> old_;
};

TEST(Paths, XdgVariablesWinAndFallBackUnderHome) {
  ScopedEnv home("HOME", "/home/ada");
  ScopedEnv data("XDG_DATA_HOME", "/data");
  ScopedEnv cache("XDG_CACHE_HOME", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
  EXPECT_EQ(data_home(), std::filesystem::path("/data"));
  EXPECT_EQ(cache_home(), std::filesystem::path("/home/ada/.cache"));
  EXPECT_EQ(config_home(), std::filesystem::path("/home/ada/.config"));
}

TEST(Paths, NothingWithoutHome) {
  ScopedEnv home("HOME", nullptr);
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(data_home(), std::nullopt);
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(Paths, RuntimeDirIsTheVariableWhenSet) {
  // The folder need not exist: the variable's value is returned as given.
  ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/4242");
  EXPECT_EQ(runtime_dir().value(), std::filesystem::path("/run/user/4242"));
}

TEST(Paths, RuntimeDirWithoutTheVariableIsAPrivateFolderOfTheUser) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  const std::string uid = std::to_string(::geteuid());
  auto folder = runtime_dir();
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_TRUE(*folder == "/run/user/" + uid || *folder == "/tmp/vorma-" + uid) << *folder;
  EXPECT_EQ(mode_of(*folder), 0700u);
}

TEST(Paths, PrivateFolderIsMadeWithMode0700WhateverTheUmask) {
  vorma::testing::TempFolder temp("vorma-paths");
  // This umask cuts the 0700 asked of mkdir down to 0500, so the test passes only if a chmod
  // follows.
  const mode_t old_mask = ::umask(0222);
  const auto made = ensure_private_folder(temp.path() / "fresh");
  ::umask(old_mask);
  // The umask is already restored here, so a failed assertion cannot leave it changed for later
  // tests.
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(mode_of(temp.path() / "fresh"), 0700u);
  EXPECT_TRUE(ensure_private_folder(temp.path() / "fresh")) << "an existing private folder serves";
}

TEST(Paths, PrivateFolderRefusesWhatOthersCouldReach) {
  namespace fs = std::filesystem;
  vorma::testing::TempFolder temp("vorma-paths");
  fs::create_directory(temp.path() / "open");
  fs::permissions(temp.path() / "open", fs::perms::owner_all | fs::perms::others_exec);
  fs::create_directory_symlink(temp.path(), temp.path() / "link");
  vorma::testing::write_file(temp.path() / "file", "");
  struct Case {
    const char* name;
    const char* error;
  };
  // Each name meets its own obstacle: execute permission for others, a link to a folder, a regular
  // file, and a missing parent, which mkdir does not create.
  for (const Case& c :
       {Case{"open", "is open to other users (mode 701)"}, Case{"link", "is not a folder"},
        Case{"file", "is not a folder"}, Case{"missing/child", "cannot create the folder"}}) {
    const auto checked = ensure_private_folder(temp.path() / c.name);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_NE(checked.error().message.find(c.error), std::string::npos) << checked.error().message;
  }
}

} // namespace
} // namespace vorma::paths
