#include "app/boot/services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/download/download_manager.h"
#include "app/download/local_model_folder.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/llm/yield_gate_task.h"
#include "app/recording/mic_monitor.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/tray/testing/tray_shell.h"
#include "app/tray/tray_tracker.h"
#include "platform/shell/testing/fake_launch_at_login.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::boot {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Names recorded from any thread.
class Recorder {
public:
  void add(std::string_view name) {
    std::lock_guard lock(mutex_);
    names_.emplace_back(name);
  }
  bool has(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return std::find(names_.begin(), names_.end(), name) != names_.end();
  }
  Names names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }

private:
  mutable std::mutex mutex_;
  Names names_;
};

class BootServicesTest : public ::testing::Test {
protected:
  BootServicesTest() {
    state->data_dir = dir.path();
    state->settings = std::make_shared<settings::SettingsStore>(dir.path() / "settings.json",
                                                                settings::default_settings());
    state->session = std::make_shared<session::SessionRegistry>();
    state->downloads = build_download_manager(dir.path() / "models", {});
  }
  // Background work ends before the handle it borrows goes.
  ~BootServicesTest() override {
    llm::stop_yield_gate(app);
    recording::stop_mic_monitor(app);
    runtime.shutdown();
  }

  BootContext context() {
    return BootContext{app, *state, [this](std::string_view n) { marks.add(n); },
                       [this](std::string_view n) { steps.add(n); }};
  }
  Status run(BootGroup group, std::span<const BootStep> table = boot_steps()) {
    BootContext c = context();
    return run_boot_group(group, table, c);
  }
  // Runs the four groups as start-up does, the state registered after upkeep.
  Status run_all() {
    (void)run(BootGroup::Upkeep);
    app.register_state(state);
    if (auto core = run(BootGroup::Core); !core) return core;
    if (auto integration = run(BootGroup::Integration); !integration) return integration;
    (void)run(BootGroup::Late);
    return {};
  }

  vorma::testing::TempFolder dir;
  shell::testing::FakeShell fake;
  tray::testing::TrayShell shell{fake};
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  Recorder marks;
  Recorder steps;
};

TEST_F(BootServicesTest, StepsAndMarksRunInStartUpOrder) {
  ASSERT_TRUE(run_all());

  EXPECT_EQ(steps.names(), (Names{
                               // upkeep
                               "local-model folder reuse",
                               "stale model clean-up",
                               "audio retention",
                               "voice-reference retention",
                               "insights worker",
                               "stale scheduled-meeting clean-up",
                               // core
                               "received-rows batch",
                               "received-rows worker",
                               "models-ready listener",
                               "MCP bridge listener",
                               "services_start",
                               "playback position emitter",
                               "download manager",
                               "first download start request",
                               "services_download",
                               "in-process speech engine",
                               "services_engine",
                               "local model server kick task",
                               "local model pre-warm",
                               "idle ticker",
                               "yield gate",
                               "dictation retention",
                               "activity retention",
                               "services_retention",
                               "staged-recording handler",
                               "remote relay",
                               "services_done",
                               // integration
                               "last-seen-version check",
                               "tray icon",
                               "tray",
                               "assistant start",
                               "main-window event handler",
                               "settings listeners",
                               "global hotkeys",
                               "hotkeys",
                               // late
                               "launch-at-login sync",
                               "microphone monitor",
                               "calendar polling",
                               "meeting-starting scheduler",
                               "setup_spawned",
                               "update checks",
                               "setup_done",
                           }));

  // The launch-at-login mark comes from its own job, after "hotkeys".
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!marks.has("autostart_synced") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Names recorded = marks.names();
  const auto autostart = std::find(recorded.begin(), recorded.end(), "autostart_synced");
  ASSERT_NE(autostart, recorded.end());
  EXPECT_GT(autostart - recorded.begin(), 6);
  recorded.erase(autostart);
  EXPECT_EQ(recorded,
            (Names{"services_start", "services_download", "services_engine", "services_retention",
                   "services_done", "tray", "hotkeys", "setup_spawned", "setup_done"}));
}

TEST_F(BootServicesTest, TheBuiltRowsDoTheirWork) {
  const fs::path older = state->downloads->models_root() / "qwen3.5-4b-win";
  fs::create_directories(older);
  vorma::testing::write_file(older / std::string(kLocalModelFile), "gguf");

  // The state is not registered here, so the manager plans no batch and
  // nothing is fetched.
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(run_all());

  // Upkeep: the older local-model folder is reused.
  EXPECT_TRUE(fs::is_regular_file(state->downloads->models_root() / "qwen3.5-4b-gguf" /
                                  std::string(kLocalModelFile)));
  // Core: the download manager runs and holds its request receiver.
  EXPECT_FALSE(state->downloads->take_request_receiver());
  // Integration: this version is remembered, the tray stands and is tracked,
  // and the settings listeners hear a failed write.
  EXPECT_EQ(vorma::testing::read_file(dir.path() / "last_seen_version"), VORMA_VERSION);
  ASSERT_EQ(shell.trays.size(), 1u);
  auto tracker = app.managed<tray::TrayTracker>();
  ASSERT_TRUE(tracker);
  EXPECT_EQ(tracker->tray(), shell.trays[0].tray);
  state->settings->notify_settings_listeners("write failed");
  bool persist_failed = false;
  for (const auto& e : fake.emitted())
    persist_failed |= e.event == "settings:persist-failed" && e.payload == "write failed";
  EXPECT_TRUE(persist_failed);
  // Late: the meeting-starting scheduler runs.
  EXPECT_TRUE(logs.contains("Meeting-starting scheduler spawned"));
}

TEST_F(BootServicesTest, TheMainWindowIsWatchedAndStartAtLoginFollowsTheSetting) {
  auto main = fake.add_window("main");
  auto login = std::make_shared<shell::testing::FakeLaunchAtLogin>();
  app.manage<shell::LaunchAtLogin>(login);
  ASSERT_TRUE(state->settings->update_settings({{"launchAtLogin", true}}));

  ASSERT_TRUE(run_all());
  vorma::app::testing::drain(runtime);
  EXPECT_TRUE(main->has_event_handler());
  EXPECT_TRUE(login->enabled());
  EXPECT_TRUE(marks.has("autostart_synced"));
}

TEST_F(BootServicesTest, ATrayFailureStopsTheIntegrationGroupWithItsError) {
  app.register_state(state);
  shell.fail_tray = "no notification area";

  auto integration = run(BootGroup::Integration);
  ASSERT_FALSE(integration);
  EXPECT_EQ(integration.error().message, "no notification area");
  EXPECT_EQ(steps.names(), (Names{"last-seen-version check", "tray icon"}));
  EXPECT_TRUE(marks.names().empty());
}

TEST_F(BootServicesTest, AStartUpTrayRegisteredBeforeIsTheOneUsed) {
  auto registered = std::make_shared<tray::TrayTracker>();
  app.manage(registered);
  app.register_state(state);
  ASSERT_TRUE(run(BootGroup::Integration));
  EXPECT_EQ(app.managed<tray::TrayTracker>(), registered);
  EXPECT_EQ(registered->tray(), shell.trays.at(0).tray);
}

TEST_F(BootServicesTest, ATimedStartIsLoggedAfterTheMarkThatClosesIt) {
  Names order;
  const std::vector<BootStep> table{
      {.name = "engine",
       .group = BootGroup::Core,
       .start = [&order](BootContext&) -> Status {
         order.push_back("engine started");
         return {};
       },
       .timed_as = "in-process engine start"},
      {.name = "services_engine", .group = BootGroup::Core, .kind = BootStep::Kind::Mark},
      // Not built: nothing to time, nothing logged.
      {.name = "pending", .group = BootGroup::Core, .timed_as = "pending start"},
      {.name = "after_pending", .group = BootGroup::Core, .kind = BootStep::Kind::Mark},
  };
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(run(BootGroup::Core, table));

  EXPECT_EQ(marks.names(), (Names{"services_engine", "after_pending"}));
  std::vector<std::string> timing;
  for (const auto& line : logs.lines())
    if (line.message.starts_with("[TIMING]")) timing.push_back(line.target + " " + line.message);
  ASSERT_EQ(timing.size(), 1u);
  EXPECT_TRUE(
      timing[0].starts_with("vorma_app::state [TIMING] in-process engine start completed in "))
      << timing[0];
}

TEST_F(BootServicesTest, AStarterErrorStopsItsGroupOnly) {
  const std::vector<BootStep> table{
      {.name = "fails",
       .group = BootGroup::Late,
       .start = [](BootContext&) -> Status { return fail("refused"); }},
      {.name = "never", .group = BootGroup::Late, .kind = BootStep::Kind::Mark},
      {.name = "other group", .group = BootGroup::Core, .kind = BootStep::Kind::Mark},
  };
  auto late = run(BootGroup::Late, table);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "refused");
  EXPECT_TRUE(marks.names().empty());
  ASSERT_TRUE(run(BootGroup::Core, table));
  EXPECT_EQ(marks.names(), Names{"other group"});
}

} // namespace
} // namespace vorma::app::boot
