#include "app/hotkey/hotkey_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/boot/settings_wiring.h"
#include "app/commands/command_context.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/hotkey/hotkey_boot.h"
#include "app/hotkey/hotkey_commands.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/input/testing/fake_shortcuts.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/json.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::hotkey {
namespace {

using input::testing::FakeShortcuts;
using Calls = std::vector<std::string>;

class HotkeyStepsTest : public ::testing::Test {
protected:
  ~HotkeyStepsTest() override { runtime.shutdown(); }

  // The state with these settings, and a registry over the fake facility.
  void start(const settings::Settings& first = settings::default_settings()) {
    state->settings =
        std::make_shared<settings::SettingsStore>(dir.path() / "settings.json", first);
    app.register_state(state);
    app.manage(
        std::make_shared<HotkeyRegistry>(shortcuts, [](HotkeyAction, recording::KeyState) {}));
    registry = app.managed<HotkeyRegistry>();
  }
  void change(const Json& partial) { ASSERT_TRUE(state->settings->update_settings(partial)); }

  // How many `db:invalidated` ["hotkeys"] the windows heard.
  std::size_t hotkey_invalidations() const {
    std::size_t n = 0;
    for (const auto& line : shell.emitted_text())
      if (line == R"(db:invalidated {"domains":["hotkeys"]})") ++n;
    return n;
  }
  OrderedJson status() {
    CommandContext call("hotkey_status", Json::object(), "main", app);
    return *hotkey_status_command(call);
  }

  vorma::testing::TempFolder dir;
  shell::testing::FakeShell shell; // posts run at once, on the UI thread
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<FakeShortcuts> shortcuts = std::make_shared<FakeShortcuts>();
  std::shared_ptr<HotkeyRegistry> registry;
};

TEST_F(HotkeyStepsTest, AFreshInstallationRegistersNothingAndSaysNothing) {
  start();
  register_all_hotkeys(app);
  EXPECT_TRUE(shortcuts->calls().empty());
  EXPECT_EQ(status().dump(),
            R"({"recording":null,"dictation":null,"screenshot":null,"agentStop":null})");
  EXPECT_EQ(hotkey_invalidations(), 0u);
}

TEST_F(HotkeyStepsTest, AFullRegistrationReportsFailuresOnce) {
  settings::Settings first = settings::default_settings();
  first.hotkey = "Control+Shift+R";
  first.screenshot_hotkey = "Control+Alt+H";
  shortcuts->hold_elsewhere("Control+Alt+H");
  start(first);

  register_all_hotkeys(app);
  EXPECT_EQ(shortcuts->registered(), Calls{"Control+Shift+R"});
  EXPECT_EQ(status()["screenshot"].dump(),
            R"({"accelerator":"Control+Alt+H","reason":"inUse","note":"Already in use"})");
  EXPECT_EQ(hotkey_invalidations(), 1u);

  // The same outcome again changes nothing the windows show.
  register_all_hotkeys(app);
  EXPECT_EQ(hotkey_invalidations(), 1u);
}

TEST_F(HotkeyStepsTest, APauseGivesBackEveryShortcutAndKeepsTheFailures) {
  settings::Settings first = settings::default_settings();
  first.hotkey = "Control+Shift+R";
  first.dictation_hotkey = "Alt+Space";
  first.screenshot_hotkey = "Control+Alt+H";
  shortcuts->hold_elsewhere("Control+Alt+H");
  start(first);
  register_all_hotkeys(app);
  shortcuts->clear_calls();

  CommandContext pause("hotkey_pause", Json::object(), "main", app);
  EXPECT_EQ(hotkey_pause_command(pause)->dump(), "null");
  EXPECT_TRUE(registry->paused());
  EXPECT_TRUE(shortcuts->registered().empty());
  EXPECT_FALSE(status()["screenshot"].is_null()) << "a paused failure is still reported";
  EXPECT_EQ(hotkey_invalidations(), 1u);

  // While paused a retry does nothing, even once the key is free...
  shortcuts->release_elsewhere("Control+Alt+H");
  shortcuts->clear_calls();
  retry_failed_hotkeys(app);
  EXPECT_TRUE(shortcuts->calls().empty());

  // ...but the field the user just filled in takes effect at once.
  change({{"dictationHotkey", "Alt+Shift+Space"}});
  apply_hotkey_change(app, HotkeyAction::Dictation);
  EXPECT_EQ(shortcuts->calls(), Calls{"register Alt+Shift+Space"});
  EXPECT_TRUE(registry->paused());

  // Resuming registers all four from the settings again.
  shortcuts->clear_calls();
  CommandContext resume("hotkey_resume", Json::object(), "main", app);
  EXPECT_EQ(hotkey_resume_command(resume)->dump(), "null");
  EXPECT_FALSE(registry->paused());
  EXPECT_EQ(shortcuts->calls(), (Calls{"register Control+Shift+R", "unregister Alt+Shift+Space",
                                       "register Alt+Shift+Space", "register Control+Alt+H"}));
  EXPECT_TRUE(status()["screenshot"].is_null());
  EXPECT_EQ(hotkey_invalidations(), 2u);
}

TEST_F(HotkeyStepsTest, ARetryTriesOnlyFailedSlotsWithTheirOwnAccelerator) {
  settings::Settings first = settings::default_settings();
  first.hotkey = "Control+Shift+R";
  first.screenshot_hotkey = "Control+Alt+H";
  shortcuts->hold_elsewhere("Control+Alt+H");
  start(first);
  register_all_hotkeys(app);
  // The settings moved on without a change step having run yet.
  change({{"screenshotHotkey", "Control+Alt+J"}});
  shortcuts->clear_calls();

  // Still held: the same failure, nothing to tell the windows.
  retry_failed_hotkeys(app);
  EXPECT_EQ(shortcuts->calls(), Calls{"register Control+Alt+H"});
  EXPECT_EQ(hotkey_invalidations(), 1u);

  // Given up by the other program: it registers, and the failure goes.
  shortcuts->release_elsewhere("Control+Alt+H");
  shortcuts->clear_calls();
  retry_failed_hotkeys(app);
  EXPECT_EQ(shortcuts->calls(), Calls{"register Control+Alt+H"});
  EXPECT_EQ(registry->slot(HotkeyAction::Screenshot), HotkeySlot(SlotRegistered{"Control+Alt+H"}));
  EXPECT_EQ(hotkey_invalidations(), 2u);
}

TEST_F(HotkeyStepsTest, AChangeTouchesOnlyItsSlot) {
  settings::Settings first = settings::default_settings();
  first.hotkey = "Control+Shift+R";
  first.screenshot_hotkey = "Fn";
  start(first);
  register_all_hotkeys(app);
  ASSERT_EQ(hotkey_invalidations(), 1u);
  shortcuts->clear_calls();

  // A failed accelerator the user clears leaves an unset slot and no failure.
  change({{"screenshotHotkey", nullptr}});
  apply_hotkey_change(app, HotkeyAction::Screenshot);
  EXPECT_TRUE(shortcuts->calls().empty());
  EXPECT_EQ(registry->slot(HotkeyAction::Screenshot), HotkeySlot(SlotUnset{}));
  EXPECT_EQ(hotkey_invalidations(), 2u);
  EXPECT_EQ(registry->slot(HotkeyAction::RecordingToggle),
            HotkeySlot(SlotRegistered{"Control+Shift+R"}));
}

TEST_F(HotkeyStepsTest, AgentStopIsUnsetWhileTheAssistantWindowIsOff) {
  settings::Settings first = settings::default_settings();
  first.agent_window_enabled = true;
  first.agent_stop_hotkey = "Control+Period";
  start(first);
  register_all_hotkeys(app);
  ASSERT_EQ(shortcuts->registered(), Calls{"Control+Period"});

  change({{"agentWindowEnabled", false}});
  register_all_hotkeys(app);
  EXPECT_TRUE(shortcuts->registered().empty());
  EXPECT_EQ(registry->slot(HotkeyAction::AssistantStop), HotkeySlot(SlotUnset{}));
}

TEST_F(HotkeyStepsTest, WithoutTheRegistryOrTheStateStepsDoNothing) {
  register_all_hotkeys(app); // neither
  app.manage(std::make_shared<HotkeyRegistry>(shortcuts, [](HotkeyAction, recording::KeyState) {}));
  register_all_hotkeys(app); // no state
  pause_hotkeys(app);
  retry_failed_hotkeys(app);
  apply_hotkey_change(app, HotkeyAction::RecordingToggle);
  EXPECT_TRUE(shortcuts->calls().empty());
  EXPECT_EQ(hotkey_invalidations(), 0u);
}

TEST_F(HotkeyStepsTest, ARefusedPostIsLoggedAndTheCommandStillAnswers) {
  start();
  shell.end_loop();
  vorma::testing::LogCapture logs;
  CommandContext pause("hotkey_pause", Json::object(), "main", app);
  EXPECT_EQ(hotkey_pause_command(pause)->dump(), "null");
  EXPECT_FALSE(registry->paused());
  queue_hotkey_change(app, HotkeyAction::Dictation);
  std::size_t warnings = 0;
  for (const auto& line : logs.lines())
    if (line.level == log::Level::Warn &&
        line.message.starts_with("Global hotkey change not queued: "))
      ++warnings;
  EXPECT_EQ(warnings, 2u);
}

TEST_F(HotkeyStepsTest, TheSettingsListenerRegistersAChangedAccelerator) {
  start();
  boot::wire_settings_listeners(app);
  change({{"screenshotHotkey", "F9"}});
  EXPECT_EQ(shortcuts->calls(), Calls{"register F9"});
  change({{"uiScale", 120}});
  EXPECT_EQ(shortcuts->calls(), Calls{"register F9"});
}

TEST(ChangedHotkeyActions, FollowTheListenersOrder) {
  settings::Settings before = settings::default_settings();
  settings::Settings after = before;
  after.hotkey = "Control+Shift+R";
  after.dictation_hotkey = "Alt+Space";
  after.screenshot_hotkey = "F9";
  after.agent_stop_hotkey = "Control+Period"; // the assistant window is off
  EXPECT_EQ(changed_hotkey_actions(before, after),
            (std::vector<HotkeyAction>{HotkeyAction::RecordingToggle, HotkeyAction::Screenshot,
                                       HotkeyAction::Dictation}));

  // Turning the assistant window on changes the effective agentStop one.
  before = after;
  after.agent_window_enabled = true;
  EXPECT_EQ(changed_hotkey_actions(before, after),
            std::vector<HotkeyAction>{HotkeyAction::AssistantStop});
  EXPECT_TRUE(changed_hotkey_actions(after, after).empty());
}

TEST_F(HotkeyStepsTest, UnderTheLoopbackShellEveryConfiguredActionSaysWhy) {
  settings::Settings first = settings::default_settings();
  first.hotkey = "Control+Shift+R";
  first.dictation_hotkey = "Alt+Space";
  first.screenshot_hotkey = "F9";
  first.agent_window_enabled = true;
  first.agent_stop_hotkey = "Control+Period";
  state->settings = std::make_shared<settings::SettingsStore>(dir.path() / "settings.json", first);
  app.register_state(state);

  bool connected = false;
  auto unavailable =
      shortcuts_for_shell("loopback", [&]() -> Result<std::shared_ptr<input::GlobalShortcuts>> {
        connected = true;
        return shortcuts;
      });
  EXPECT_FALSE(connected);
  vorma::testing::LogCapture logs;
  start_global_hotkeys(app, unavailable);
  for (HotkeyAction action : kHotkeyActions)
    EXPECT_EQ(status()[std::string(action_key(action))]["reason"], "refused") << action_key(action);
  EXPECT_TRUE(logs.contains("Global shortcuts are not available: the loopback shell has no "
                            "desktop keyboard"));
}

TEST(ShortcutsForShell, TheDesktopShellWithoutADisplayRefusesWithTheConnectionError) {
  auto shortcuts =
      shortcuts_for_shell("gtk", []() -> Result<std::shared_ptr<input::GlobalShortcuts>> {
        return fail("Failed to connect to the X server: DISPLAY is not set");
      });
  auto refused = shortcuts->register_shortcut(*input::parse_accelerator("F9"), nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Global shortcuts are not available: Failed to connect to "
                                     "the X server: DISPLAY is not set");
}

TEST_F(HotkeyStepsTest, StartingRegistersFromTheSettingsAndHooksTheScreenshotShortcut) {
  settings::Settings first = settings::default_settings();
  first.hotkey = "Control+Shift+R";
  state->settings = std::make_shared<settings::SettingsStore>(dir.path() / "settings.json", first);
  app.register_state(state);
  start_global_hotkeys(app, shortcuts);
  EXPECT_EQ(shortcuts->registered(), Calls{"Control+Shift+R"});

  // Without a live meeting the capture cannot begin; the hook only logs it.
  vorma::testing::LogCapture logs;
  engine::recording_neighbours_of(app).desktop->screenshot_hotkey_pressed(app, "m-1");
  EXPECT_TRUE(logs.contains("Screenshot hotkey: begin_capture failed: "));
}

} // namespace
} // namespace vorma::app::hotkey
