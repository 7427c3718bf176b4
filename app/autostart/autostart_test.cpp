/*
 * Runs `apply_autostart` over a fake login entry through one table and compares the calls made,
 * the state left behind and the lines logged. Each case gets a fresh fake, so nothing carries over
 * from the case before.
 */
#include "app/autostart/autostart.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/shell/testing/fake_launch_at_login.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::autostart {
namespace {

using shell::testing::FakeLaunchAtLogin;

struct Case {
  std::string name;
  bool existed;
  bool enable;
  // Makes `is_enabled` fail while the fake keeps the state given by `existed`. That is why an
  // unreadable entry that should be disabled is still enabled afterwards.
  std::optional<std::string> read_failure;
  std::optional<std::string> write_failure; // of enable or disable, whichever runs
  // In call order: `is_enabled` comes first, because after a write it could no longer tell a new
  // entry from a refreshed one.
  std::vector<std::string> calls;
  bool enabled_after;
  std::vector<std::string> logged; // "<LEVEL> <message>"
};

TEST(ApplyAutostart, KeepsTheEntryInStepWithTheSetting) {
  const std::vector<Case> cases = {
      {"off and absent: nothing written, nothing said",
       false,
       false,
       {},
       {},
       {"is_enabled"},
       false,
       {}},
      {"on and absent: written",
       false,
       true,
       {},
       {},
       {"is_enabled", "enable"},
       true,
       {"INFO Autostart enabled"}},
      {"on at every start: written again for this executable",
       true,
       true,
       {},
       {},
       {"is_enabled", "enable"},
       true,
       {"INFO Autostart entry refreshed for current app path"}},
      {"off and present: removed",
       true,
       false,
       {},
       {},
       {"is_enabled", "disable"},
       false,
       {"INFO Autostart disabled"}},
      {"an unreadable entry counts as absent when enabling",
       true,
       true,
       "permission denied",
       {},
       {"is_enabled", "enable"},
       true,
       {"INFO Autostart enabled"}},
      {"an unreadable entry counts as absent when disabling",
       true,
       false,
       "permission denied",
       {},
       {"is_enabled"},
       true,
       {}},
      {"a failed write is logged",
       false,
       true,
       {},
       "read-only file system",
       {"is_enabled", "enable"},
       false,
       {"ERROR Failed to enable autostart: read-only file system"}},
      {"a failed removal is logged",
       true,
       false,
       {},
       "permission denied",
       {"is_enabled", "disable"},
       true,
       {"ERROR Failed to disable autostart: permission denied"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLaunchAtLogin entry;
    entry.set_enabled(c.existed);
    entry.fail_reads(c.read_failure);
    // Both calls get the same failure because a run makes at most one of them; `calls` shows
    // which.
    entry.fail_enable(c.write_failure);
    entry.fail_disable(c.write_failure);
    // Has to exist before the call whose lines it collects.
    vorma::testing::LogCapture logs;
    apply_autostart(entry, c.enable);
    EXPECT_EQ(entry.calls(), c.calls);
    EXPECT_EQ(entry.enabled(), c.enabled_after);
    std::vector<std::string> logged;
    // Lines of other targets are left out, so logging elsewhere cannot fail a case.
    for (const auto& line : logs.lines())
      if (line.target == "vorma_app::autostart")
        logged.push_back(std::string(log::level_name(line.level)) + " " + line.message);
    EXPECT_EQ(logged, c.logged);
  }
}

} // namespace
} // namespace vorma::app::autostart
