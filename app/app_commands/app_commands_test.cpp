#include "app/app_commands/app_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "app/commands/testing/dispatch_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/logging.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/testing/fake_opener.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::app_commands {
namespace {

TEST(DiagnosticReport, HasItsFiveKeysInOrder) {
  const OrderedJson report =
      diagnostic_report(true, std::filesystem::path("/home/u/logs/vorma.log"));
  ASSERT_TRUE(report.is_object());
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "environment", "platform", "engineRunning",
                                            "logPath"}));
  EXPECT_EQ(report["version"], VORMA_VERSION);
  EXPECT_EQ(report["environment"], "production");
  EXPECT_EQ(report["platform"], "linux");
  EXPECT_EQ(report["engineRunning"], true);
  EXPECT_EQ(report["logPath"], "/home/u/logs/vorma.log");
}

TEST(DiagnosticReport, TheLogPathIsNullWithoutLoggingOrWhenItIsNotText) {
  EXPECT_EQ(diagnostic_report(false, std::nullopt)["logPath"], nullptr);
  EXPECT_EQ(diagnostic_report(false, std::nullopt)["engineRunning"], false);
  const OrderedJson report =
      diagnostic_report(false, std::filesystem::path("/tmp/\xff\xfe/vorma.log"));
  EXPECT_EQ(report["logPath"], nullptr);
  EXPECT_NO_THROW((void)report.dump()); // the page receives it as JSON text
}

class AppCommandsTest : public commands::testing::DispatchTest {
protected:
  std::optional<std::string> viewed() {
    std::lock_guard lock(state->viewed_meeting_mutex);
    return state->viewed_meeting;
  }
};

TEST_F(AppCommandsTest, TheStateCommandsNeedTheState) {
  EXPECT_FALSE(call("app_get_diagnostic_report").ok);
  EXPECT_FALSE(call("app_set_viewed_meeting", {{"meetingId", "m"}}).ok);
}

TEST_F(AppCommandsTest, TheDiagnosticReportSaysWhetherTheEngineRuns) {
  app.register_state(state);
  const auto answer = call("app_get_diagnostic_report");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value["engineRunning"], false); // no engine registered
  EXPECT_EQ(answer.value["platform"], "linux");
}

TEST_F(AppCommandsTest, TheViewedMeetingIsReplacedAndCleared) {
  app.register_state(state);
  const std::string first = "6f0c2c1e-8a3b-4d7e-9f10-2b3c4d5e6f70";
  const std::string second = "0e1d2c3b-4a59-4687-8695-a4b3c2d1e0f9";
  EXPECT_EQ(call("app_set_viewed_meeting", {{"meetingId", first}}).value, nullptr);
  EXPECT_EQ(viewed(), first);
  call("app_set_viewed_meeting", {{"meetingId", second}});
  EXPECT_EQ(viewed(), second);
  call("app_set_viewed_meeting", {{"meetingId", nullptr}});
  EXPECT_EQ(viewed(), std::nullopt);
  EXPECT_FALSE(call("app_set_viewed_meeting", {{"meetingId", 7}}).ok);
  EXPECT_EQ(viewed(), std::nullopt);
}

TEST_F(AppCommandsTest, RevealingTheLogsShowsTheLogsFolder) {
  vorma::testing::LogCapture logs;
  const auto answer = call("app_reveal_logs");
  // Logging is process-wide: whichever way this process has it.
  if (const auto folder = logs_dir()) {
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(opener->calls(), (std::vector<std::string>{"reveal_folder " + folder->string()}));
  } else {
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_TRUE(opener->calls().empty());
    EXPECT_TRUE(logs.contains("Cannot reveal logs — logging not initialized"));
  }
}

TEST(RevealLogsFolder, AFailedRevealNamesTheFolderAndTheReason) {
  vorma::testing::LogCapture logs;
  shell::testing::FakeOpener opener;
  const std::filesystem::path folder = "/home/u/.local/share/vorma/logs";
  EXPECT_TRUE(reveal_logs_folder(&opener, folder));
  EXPECT_EQ(opener.calls(), (std::vector<std::string>{"reveal_folder " + folder.string()}));

  opener.fail_with("this session has no display");
  const Status shown = reveal_logs_folder(&opener, folder);
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().message, "The logs are in /home/u/.local/share/vorma/logs (the file "
                                   "browser didn't open: this session has no display).");
  EXPECT_TRUE(logs.contains("logs folder not shown: this session has no display"));

  // A session without a display starts no file browser at all.
  opener.fail_with(std::nullopt);
  opener.set_desktop(false);
  const Status headless = reveal_logs_folder(&opener, folder);
  ASSERT_FALSE(headless);
  EXPECT_EQ(headless.error().message, "The logs are in /home/u/.local/share/vorma/logs (the file "
                                      "browser didn't open: this session has no display).");
  EXPECT_EQ(opener.calls().size(), 2u);

  const Status without = reveal_logs_folder(nullptr, folder);
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().message, "The logs are in /home/u/.local/share/vorma/logs (the file "
                                     "browser didn't open: no file browser is available).");
}

} // namespace
} // namespace vorma::app::app_commands
