#include "app/tray/tray_events.h"

#include <gtest/gtest.h>

#include "app/frame/exit.h"
#include "app/frame/testing/recording_process_actions.h"
#include "app/settings/store.h"
#include "app/tray/testing/tray_rig.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::tray {
namespace {

using Calls = std::vector<std::string>;

class TrayEvents : public testing::TrayRig {
protected:
  void SetUp() override {
    TrayRig::SetUp();
    forget_events();
  }
  std::size_t sessions_started() { return engine->started().size(); }
  std::optional<std::string> live() { return live_meeting(); }

  vorma::testing::LogCapture logs;
};

TEST_F(TrayEvents, RecordingItemsStartBoundToTheirMeeting) {
  struct Case {
    const char* what;
    std::string item;
    // The live meeting afterwards: the candidate's id, or "new" for a fresh row.
    std::string live;
    std::string log;
  };
  const Case cases[] = {
      {"record a candidate", "record-event:m-a", "m-a", "Tray: record scheduled event m-a"},
      {"start new beside a candidate", "start-fresh", "new", "Tray: start new (ad-hoc) recording"},
      {"start: the recording side binds the meeting under way", "start-meeting", "m-a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    back_to_idle();
    add_scheduled("m-a", "Standup", std::nullopt);
    logs.clear();

    choose(c.item);
    EXPECT_EQ(sessions_started(), 1u);
    ASSERT_TRUE(live());
    if (c.live == "new") {
      EXPECT_NE(*live(), "m-a");
    } else {
      EXPECT_EQ(*live(), c.live);
    }
    if (!c.log.empty()) {
      EXPECT_TRUE(logs.contains(c.log));
    }
    EXPECT_TRUE(opener->calls().empty());
  }
}

TEST_F(TrayEvents, JoinAndRecordOpensTheCallOnlyWhileItCanStillBeJoined) {
  add_scheduled("m-live", "Standup", "https://meet.example/abc");
  choose("join-event:m-live");
  EXPECT_EQ(live(), "m-live");
  EXPECT_TRUE(logs.contains("Tray: join and record scheduled event m-live"));
  EXPECT_EQ(opener->calls(), (Calls{"open_url https://meet.example/abc"}));
  ASSERT_TRUE(state->recording->start_intent.latest());

  // The menu offered it, but the meeting ended before the click.
  back_to_idle();
  add_scheduled("m-over", "Retro", "https://meet.example/over", -10);
  logs.clear();
  choose("join-event:m-over");
  EXPECT_TRUE(logs.contains("Tray: m-over no longer joinable at click; recording without joining"));
  EXPECT_FALSE(logs.contains("Tray: join and record"));
  EXPECT_EQ(sessions_started(), 1u) << "it records all the same";
  EXPECT_EQ(opener->calls().size(), 1u) << "nothing more was opened";
}

TEST_F(TrayEvents, AFailedOpenOfTheCallIsOnlyLogged) {
  add_scheduled("m-live", "Standup", "https://meet.example/abc");
  opener->fail_with("no browser");
  choose("join-event:m-live");
  EXPECT_EQ(live(), "m-live");
  EXPECT_TRUE(logs.contains("Tray: opening the call link failed: Failed to open join URL: "
                            "no browser"));
}

TEST_F(TrayEvents, StopAndCopyActOnTheLiveMeetingAtTheClick) {
  choose("copy-call-link");
  EXPECT_TRUE(logs.contains("Tray: copy call link with no live meeting"));

  add_scheduled("m-live", "Sync", std::nullopt);
  go_live("m-live");
  choose("copy-call-link");
  EXPECT_TRUE(logs.contains("Tray: copy call link did nothing: Meeting has no join URL"));
  EXPECT_TRUE(clipboard->written().empty());

  exec("UPDATE meeting SET meetingUrl = 'https://meet.example/sync' WHERE id = 'm-live'");
  choose("copy-call-link");
  EXPECT_EQ(clipboard->written(), (Calls{"https://meet.example/sync"}));

  choose("stop-meeting");
  EXPECT_TRUE(logs.contains("Stop requested: tray menu"));
  EXPECT_EQ(engine->stops, (std::vector<engine::StopReason>{engine::StopReason::User}));
}

TEST_F(TrayEvents, PreferencesAndHelpOpenTheSettingsInTheMainWindow) {
  main_window->update([](auto& s) {
    s.visible = false;
    s.minimized = true;
  });
  choose("preferences");
  EXPECT_TRUE(main_window->state().visible);
  EXPECT_TRUE(main_window->state().focused);
  choose("help");
  EXPECT_EQ(events(), (Calls{"settings:navigate null", "settings:navigate \"Help\""}));
}

TEST_F(TrayEvents, AssistantSwitchesFlipTheirSettingAndTellTheWindows) {
  choose("agent-window");
  EXPECT_TRUE(state->settings->snapshot()->agent_window_enabled);
  choose("agent-keep");
  EXPECT_TRUE(state->settings->snapshot()->agent_window_keep_on_screen);
  choose("agent-window");
  EXPECT_FALSE(state->settings->snapshot()->agent_window_enabled);
  EXPECT_TRUE(state->settings->snapshot()->agent_window_keep_on_screen);
  std::size_t changed = 0;
  for (const auto& line : events())
    changed += line.starts_with("settings:changed ");
  EXPECT_EQ(changed, 3u);
}

TEST_F(TrayEvents, ASettingThatCannotBeSavedReachesTheWindows) {
  // The settings folder cannot be made: a file stands where it should be.
  vorma::testing::write_file(settings_dir.path() / "blocked", "x");
  settings::Settings with_assistant;
  with_assistant.experimental.assistant = true;
  state->settings = std::make_shared<settings::SettingsStore>(
      settings_dir.path() / "blocked" / "settings.json", with_assistant);
  state->settings->add_problem_listener(
      [this](const std::string& message) { report_settings_persist_failure(tray_app, message); });

  auto change = toggle_assistant_window(tray_app);
  ASSERT_TRUE(change) << "a failed write still applies the change";
  ASSERT_TRUE(change->persist_error);
  EXPECT_TRUE(state->settings->snapshot()->agent_window_enabled);
  const auto sent = events();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), "settings:persist-failed " + Json(*change->persist_error).dump());
  EXPECT_TRUE(sent.back().starts_with("settings:changed "));
}

TEST_F(TrayEvents, RestartAndQuitGoThroughTheOneLifecycle) {
  auto journal = std::make_shared<app::testing::Journal>();
  tray_app.manage(std::make_shared<ProcessLifecycle>(
      std::make_unique<app::testing::RecordingProcessActions>(journal),
      std::make_shared<app::testing::RecordingInstaller>(journal)));
  choose("restart");
  EXPECT_EQ(journal->snapshot(), (Calls{"save_window_state(RESTART)", "spawn_detached(restart)"}));
  choose("quit"); // held back: a restart is under way
  EXPECT_EQ(journal->snapshot().size(), 2u);
}

TEST_F(TrayEvents, QuitIsAnExitRequestWithCodeZero) {
  auto journal = std::make_shared<app::testing::Journal>();
  tray_app.manage(std::make_shared<ProcessLifecycle>(
      std::make_unique<app::testing::RecordingProcessActions>(journal),
      std::make_shared<app::testing::RecordingInstaller>(journal)));
  choose("quit");
  EXPECT_EQ(journal->snapshot(), (Calls{"save_window_state(EXIT)", "spawn_detached(exit)"}));
}

TEST_F(TrayEvents, UnknownIdsAndTheAbsentStateDoNothing) {
  add_scheduled("m-a", "Standup", "https://meet.example/a");
  for (const char* id : {"", "status", "join-event", "Record-event:m-a", "quit "})
    choose(id);
  EXPECT_EQ(sessions_started(), 0u);
  EXPECT_TRUE(events().empty());

  // Before the state exists.
  AppHandle early(shell, tray_runtime);
  early.manage<engine::SpeechEngine>(engine);
  for (const char* id : {"record-event:m-a", "join-event:m-a", "start-meeting", "start-fresh",
                         "stop-meeting", "copy-call-link", "agent-window"})
    choose_on(early, id);
  EXPECT_EQ(sessions_started(), 0u);
  EXPECT_TRUE(engine->stops.empty());
  EXPECT_TRUE(opener->calls().empty());
  EXPECT_TRUE(logs.contains("Tray: copy call link with no live meeting"));
  EXPECT_TRUE(logs.contains("Tray: m-a no longer joinable at click; recording without joining"));
}

} // namespace
} // namespace vorma::app::tray
