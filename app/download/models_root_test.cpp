/*
 * Checks the models path first with folders passed in, then through the environment, where each
 * change removes one source and moves the result to the next fallback.
 */
#include "app/download/models_root.h"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace vorma::app {
namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
  void set(const char* name, const char* value) {
    remember(name);
    // A null value means unset, which differs from setting an empty string.
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_)
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
  }

private:
  void remember(const char* name) {
    const char* old = std::getenv(name);
    // Copies the text, as a later setenv may invalidate the pointer from getenv; nullopt records
    // that the variable was not set.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ModelsRoot, LivesInTheLocalDataFolderWhateverTheDataDirectory) {
  EXPECT_EQ(models_root(std::filesystem::path("/home/u/.cache"), "/home/u/.local/share/vorma"),
            std::filesystem::path("/home/u/.cache/Vorma/Models"));
  EXPECT_EQ(models_root(std::nullopt, "/data/vorma"),
            std::filesystem::path("/data/vorma/Vorma/Models"));
}

TEST(ModelsRoot, FollowsTheCacheHomeAndFallsBackToTheDataDirectory) {
  ScopedEnv env;
  env.set("XDG_CACHE_HOME", "/var/tmp/cache");
  EXPECT_EQ(models_root("/data/vorma"), std::filesystem::path("/var/tmp/cache/Vorma/Models"));
  env.set("XDG_CACHE_HOME", nullptr);
  // With XDG_CACHE_HOME gone, HOME plus .cache decides; without HOME as well, only the data
  // directory is left.
  env.set("HOME", "/home/u");
  EXPECT_EQ(models_root("/data/vorma"), std::filesystem::path("/home/u/.cache/Vorma/Models"));
  env.set("HOME", nullptr);
  EXPECT_EQ(models_root("/data/vorma"), std::filesystem::path("/data/vorma/Vorma/Models"));
}

} // namespace
} // namespace vorma::app
