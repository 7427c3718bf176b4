/*
 * Runs the permission commands by name through the dispatcher and checks both the answer and what
 * was logged. The fixture hands each test an app, a state that is not registered yet and a fake
 * opener. A test registers the state itself when a command needs it, so leaving that step out is
 * how the missing state is tested. The settings buttons go through the opener instead, which notes
 * its calls and can be told to fail, while a log capture holds the lines written meanwhile.
 */
#include "app/permissions/permissions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/commands/testing/dispatch_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/privacy_settings.h"
#include "platform/shell/testing/fake_opener.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::permissions {
namespace {

class PermissionsTest : public commands::testing::DispatchTest {};

TEST_F(PermissionsTest, TheStatusReportReadsTheStatesTexts) {
  app.register_state(state);
  const auto answer = call("permissions_get_engine_status");
  ASSERT_TRUE(answer.ok);
  // Comparing the dumped text pins the order of the fields as well as their values.
  EXPECT_EQ(answer.value.dump(), R"({"microphone":"unmanaged","systemAudio":"unmanaged",)"
                                 R"("accessibility":"authorized","screenRecording":"authorized"})");
  // The status changes after the first answer, so the next call has to read the state again; a
  // report kept from the first call would still say "unmanaged".
  state->mic_permission_status.set("denied");
  EXPECT_EQ(call("permissions_get_engine_status").value["microphone"], "denied");
  // A recheck probes nothing again: the same report.
  EXPECT_EQ(call("permissions_recheck").value, call("permissions_get_engine_status").value);
}

TEST_F(PermissionsTest, RequestsSucceedAtOnceOnceTheStateExists) {
  // No state is registered yet, so each of the four must fail, although the two requests take
  // nothing from the state but its presence.
  for (const char* name :
       {"permissions_request_mic_access", "permissions_request_system_audio_access",
        "permissions_get_engine_status", "permissions_recheck"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(call(name).ok);
  }
  app.register_state(state);
  EXPECT_EQ(call("permissions_request_mic_access").value, true);
  EXPECT_EQ(call("permissions_request_system_audio_access").value, true);
}

// Whether `logs` holds `message` at `level`.
bool logged(const vorma::testing::LogCapture& logs, log::Level level, std::string_view message) {
  // The message must match in full, and a line with the right words at another level does not
  // count.
  for (const auto& line : logs.lines())
    if (line.level == level && line.message == message) return true;
  return false;
}

TEST_F(PermissionsTest, BothAudioButtonsOpenThePrivacyPage) {
  vorma::testing::LogCapture logs;
  for (const char* command :
       {"permissions_open_mic_settings", "permissions_open_system_audio_settings"}) {
    const auto answer = call(command); // no state needed
    EXPECT_TRUE(answer.ok) << command;
    EXPECT_EQ(answer.value, nullptr) << command;
  }
  EXPECT_EQ(opener->calls(),
            (std::vector<std::string>{"open_privacy_settings", "open_privacy_settings"}));
  for (const auto& line : logs.lines())
    EXPECT_NE(line.level, log::Level::Error) << line.message;
}

// The user hears of a button that opened nothing, in words that name what
// was asked for; the log keeps the desktop's own reason.
TEST_F(PermissionsTest, WithoutAPageTheButtonsOpenNothingAndSaySo) {
  struct Case {
    const char* command;
    std::string failure; // the opener's
    log::Level level;
    const char* logged;
    const char* answered; // the command's error; nullptr: it answers null
  };
  // The command knows this cause by its text: a failure equal to it gets the worded sentence, and
  // another one is passed on as it is.
  const std::string no_page(shell::kNoPrivacySettings);
  const Case cases[] = {
      {"permissions_open_mic_settings", no_page, log::Level::Error,
       "Failed to open mic settings: this desktop has no privacy settings page",
       "This desktop has no settings page for the microphone."},
      {"permissions_open_system_audio_settings", no_page, log::Level::Error,
       "Failed to open system audio settings: this desktop has no privacy settings page",
       "This desktop has no settings page for system audio."},
      // The settings program is there but does not start: its reason, as it is.
      {"permissions_open_system_audio_settings", "Failed to start gnome-control-center: EACCES",
       log::Level::Error,
       "Failed to open system audio settings: Failed to start gnome-control-center: EACCES",
       "Failed to start gnome-control-center: EACCES"},
      {"permissions_open_screen_recording_settings", no_page, log::Level::Warn,
       "No screen recording settings URL for this platform", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.failure);
    // One opener serves all the cases, so its calls add up: the three audio cases each leave an
    // entry although they fail, and the screen recording case leaves none, which gives the 3
    // checked at the end.
    opener->fail_with(c.failure);
    vorma::testing::LogCapture logs;
    const auto answer = call(c.command);
    if (c.answered) {
      ASSERT_FALSE(answer.ok);
      EXPECT_EQ(answer.value, c.answered);
    } else {
      EXPECT_TRUE(answer.ok);
      EXPECT_EQ(answer.value, nullptr);
    }
    EXPECT_TRUE(logged(logs, c.level, c.logged));
  }
  // The screen has no page to ask for.
  EXPECT_EQ(opener->calls().size(), 3u);
}

} // namespace
} // namespace vorma::app::permissions
