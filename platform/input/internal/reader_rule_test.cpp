#include "platform/input/internal/reader_rule.h"

#include <gtest/gtest.h>

namespace vorma::input::internal {
namespace {

struct Case {
  const char* what;
  ReaderRequest request;
  ReaderVerdict verdict;
};

TEST(ReaderRule, ServesTheTargetDeclinesBridgesAndWaitsForTheArming) {
  using enum ReaderVerdict;
  const Case cases[] = {
      {"the target before arming", {42, 42, "gedit", false}, Serve},
      {"another reader before arming", {42, 7, "klipper", false}, Decline},
      {"another reader once armed", {42, 7, "klipper", true}, Serve},
      {"an unknown reader before arming", {42, std::nullopt, std::nullopt, false}, Decline},
      {"an unknown reader once armed", {42, std::nullopt, std::nullopt, true}, Serve},
      {"no target, armed", {std::nullopt, 7, "xterm", true}, Serve},
      {"no target, not armed", {std::nullopt, 7, "xterm", false}, Decline},
      {"the remote desktop once armed", {42, 9, "msrdc", true}, Decline},
      {"the remote desktop with its suffix", {42, 9, "msrdc.exe", true}, Decline},
      {"the keyboard bridge in capitals", {42, 9, "DESKFLOW-CORE.EXE", true}, Decline},
      {"the keyboard bridge as the target", {9, 9, "deskflow-core", false}, Serve},
      {"a name that only starts alike", {42, 9, "msrdc2", true}, Serve},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decide_reader(c.request), c.verdict) << c.what;
}

TEST(ReaderRule, NamesAreTheLowerCasedFileNameAndIgnoreATrailingExe) {
  EXPECT_EQ(reader_name_of_exe("/usr/bin/GEdit"), "gedit");
  EXPECT_EQ(reader_name_of_exe("firefox-esr"), "firefox-esr");
  EXPECT_EQ(reader_name_of_exe("/usr/bin/"), std::nullopt);
  EXPECT_TRUE(same_app_name("Code.EXE", "code"));
  EXPECT_TRUE(same_app_name("code", "code.exe"));
  // A file called just ".exe" keeps its whole name.
  EXPECT_FALSE(same_app_name(".exe", ""));
  EXPECT_FALSE(same_app_name("code", "codes"));
}

} // namespace
} // namespace vorma::input::internal
