#include "platform/paths/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vorma::paths {
namespace {

class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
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
  const char* name_;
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
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  EXPECT_EQ(data_home(), std::nullopt);
  EXPECT_EQ(runtime_dir(), std::nullopt);
}

} // namespace
} // namespace vorma::paths
