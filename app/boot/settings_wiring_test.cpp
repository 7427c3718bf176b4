/*
 * Checks how a settings change reaches the session mode, the downloads, the dictations, the known
 * call apps, the assistant and the engine. Some tests wire the listeners and change the store
 * through `update_settings`; others hand `on_settings_changed` a before and after pair directly.
 * The state is filled and registered with the handle before wiring, because wiring without it adds
 * nothing. Results are read from the fake shell's events and window calls, the captured log and
 * the state itself. Effects on other threads are awaited by draining the runtime or by polling.
 */
#include "app/boot/settings_wiring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/agent_window/assistant_host.h"
#include "app/boot/window.h"
#include "app/database/pool.h"
#include "app/download/download_manager.h"
#include "app/download/engine_reload.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/recording/known_call_apps.h"
#include "app/recording/user_app_registry.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/json.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::boot {
namespace {

using shell::testing::FakeShell;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

// Waits for work that another thread finishes; false if it never does.
template <class Done> bool eventually(Done done) {
  // The ten seconds only bound a failure: a condition that holds returns at once. The steady clock
  // keeps the limit independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Searches one copy of the call list, so both iterators belong to the same snapshot. The text must
// match exactly, arguments included, as in "set_always_on_top(true)".
bool has_call(const shell::testing::FakeWindow& window, std::string_view call) {
  const auto calls = window.state().calls;
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The focus keeper sleeps between its checks; returning at once lets it run through them without
// slowing the tests.
class NoWaitSleeper final : public Sleeper {
public:
  void sleep_for(std::chrono::milliseconds) override {}
};

// Members are destroyed in reverse order, so the state and the handle would go before the runtime.
// That is why the destructor shuts the runtime down itself, while everything its tasks refer to
// still exists.
class SettingsWiringTest : public ::testing::Test {
protected:
  // Background work ends before the handle it borrows goes.
  ~SettingsWiringTest() override { runtime.shutdown(); }

  // Fills only the settings, the session and the downloads, and leaves registration to the test.
  // Listener steps that need another part, such as the summary queue or the assistant, return
  // early unless the test adds it. An empty `file` means settings.json in the temporary folder.
  void make_state(const settings::Settings& first, std::filesystem::path file = {}) {
    state->settings = std::make_shared<settings::SettingsStore>(
        file.empty() ? dir.path() / "settings.json" : file, first);
    state->session = std::make_shared<session::SessionRegistry>();
    state->downloads = build_download_manager(dir.path() / "models", {});
  }
  std::vector<FakeShell::Emitted> events(std::string_view name) const {
    std::vector<FakeShell::Emitted> found;
    for (auto& e : shell.emitted())
      if (e.event == name) found.push_back(e);
    return found;
  }

  TempFolder dir;
  NoWaitSleeper sleeper;
  FakeShell shell;
  std::shared_ptr<shell::testing::FakeWindow> main_window = shell.add_window("main");
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
};

// One change and its expected effects. `flag` is the session's mode before the change, set apart
// from `completed_before`, and the switch to the application and the download start are expected
// independently of each other.
struct ChangeCase {
  std::string name;
  bool completed_before;
  session::AppMode flag;
  Json patch;
  bool switches;
  bool starts_downloads;
};

class SettingsChangeTest : public SettingsWiringTest,
                           public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(SettingsChangeTest, OnboardingCompletionSwitchesToTheApplicationOnce) {
  const ChangeCase& c = GetParam();
  settings::Settings first = settings::default_settings();
  first.onboarding_completed = c.completed_before;
  make_state(first);
  state->session->set_app_mode_flag(c.flag == session::AppMode::App);
  // Taken before the change, so that the test itself receives the request the listener sends.
  auto inbox = state->downloads->take_request_receiver();
  ASSERT_TRUE(inbox);
  // The flag and the boot mode are shared by the whole process, so each case sets both again. The
  // boot mode starts as Onboarding even where the session already runs as the application, which
  // shows whether the listener published anything.
  onboarding_flag().store(true);
  boot_mode_cell().publish(BootMode::Onboarding);
  main_window->update([](auto& s) { s.focused = false; });
  app.register_state(state);

  vorma::testing::LogCapture logs;
  wire_settings_listeners(app, sleeper);
  EXPECT_TRUE(logs.contains("Settings change listeners registered"));
  // The checks after this line read the results without waiting, so they rely on the listener
  // having run before the update returns.
  ASSERT_TRUE(state->settings->update_settings(c.patch));

  const bool start = [&] {
    auto request = inbox->try_recv();
    return request && request->type == DownloadRequest::Type::Start;
  }();
  EXPECT_EQ(start, c.starts_downloads);
  EXPECT_FALSE(inbox->try_recv()) << "one request at most";

  EXPECT_EQ(events("app:onboarding-completed").size(), c.switches ? 1u : 0u);
  EXPECT_EQ(logs.contains("Onboarding completed — transitioning to app mode"), c.switches);
  EXPECT_EQ(boot_mode_cell().current(), c.switches ? BootMode::App : BootMode::Onboarding);
  EXPECT_EQ(onboarding_flag().load(), !c.switches);
  if (c.switches) {
    EXPECT_EQ(state->session->app_mode_flag(), session::AppMode::App);
    // The focus keeper finds the window without focus and raises it once.
    EXPECT_TRUE(eventually([&] { return has_call(*main_window, "set_always_on_top(false)"); }));
    // Needs no wait of its own: the keeper sets the window on top before it takes that back, and
    // the taking back has just been seen.
    EXPECT_TRUE(has_call(*main_window, "set_always_on_top(true)"));
  } else {
    EXPECT_EQ(state->session->app_mode_flag(), c.flag);
    EXPECT_TRUE(main_window->state().calls.empty());
  }
  // Leaves the process-wide flag lowered for whichever test runs next.
  onboarding_flag().store(false);
}

// The two expectations part where one condition holds alone. "CompletedWhileAlreadyTheApp" has
// just completed onboarding, so downloads start, but the mode flag is already App and nothing
// switches. "LocalModelDroppedDuringOnboarding" changes the optional packs, yet the download step
// returns first because onboarding is not completed. "VoicePackWantedWithoutTheAssistant" sets one
// of the two switches the voice pack needs, so the wanted packs stay the same.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsChangeTest,
    ::testing::Values(
        ChangeCase{"CompletedDuringOnboarding", false, session::AppMode::Onboarding,
                   Json{{"onboardingCompleted", true}}, true, true},
        ChangeCase{"CompletedWhileAlreadyTheApp", false, session::AppMode::App,
                   Json{{"onboardingCompleted", true}}, false, true},
        ChangeCase{"OtherKeyDuringOnboarding", false, session::AppMode::Onboarding,
                   Json{{"uiScale", 120}}, false, false},
        ChangeCase{"StaysCompleted", true, session::AppMode::Onboarding, Json{{"uiScale", 120}},
                   false, false},
        ChangeCase{"ResetToNotCompleted", true, session::AppMode::App,
                   Json{{"onboardingCompleted", false}}, false, false},
        // After onboarding the second batch is planned again
        // whenever the optional packs it would fetch change.
        ChangeCase{"LocalModelDroppedAfterOnboarding", true, session::AppMode::App,
                   Json{{"autoSummarize", false}}, false, true},
        ChangeCase{"LocalModelDroppedDuringOnboarding", false, session::AppMode::Onboarding,
                   Json{{"autoSummarize", false}}, false, false},
        ChangeCase{"VoicePackWantedAfterOnboarding", true, session::AppMode::App,
                   Json{{"agentVoicePackWanted", true}, {"experimental", {{"assistant", true}}}},
                   false, true},
        ChangeCase{"VoicePackWantedWithoutTheAssistant", true, session::AppMode::App,
                   Json{{"agentVoicePackWanted", true}}, false, false}),
    [](const auto& info) { return info.param.name; });

// The retention goes from 30 days to none, and the prune this starts leaves 500 of 501 rows. The
// rows are seconds old, so the limit in days could not have removed one.
TEST_F(SettingsWiringTest, AChangedRetentionPrunesTheDictations) {
  settings::Settings first = settings::default_settings();
  first.dictation_retention_days = 30;
  make_state(first);
  auto library = database::open_library_database(dir.path());
  ASSERT_TRUE(library) << library.error().message;
  state->db = *library;
  {
    auto writer = state->db->lock_writer();
    ASSERT_TRUE(writer);
    // Row i is created 501 - i seconds before now: d0001 is 500 seconds old and d0501 is new. The
    // subtraction and the factor 86400 turn a Julian day into Unix seconds.
    ASSERT_TRUE(writer->connection().execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501) "
        "INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) "
        "SELECT printf('d%04d', i), 'w', (julianday('now') - 2440587.5) * 86400.0 - 501 + i, 1, 1 "
        "FROM n"));
  }
  app.register_state(state);
  // Takes the writer for one query and gives it back on return, so it is free again when the next
  // prune runs.
  auto count = [&] {
    auto writer = state->db->lock_writer();
    auto stmt = writer->connection().prepare("SELECT count(*) FROM dictation");
    EXPECT_TRUE(stmt && *stmt->step());
    return *stmt->get<std::int64_t>(0);
  };

  // The control: with the retention unchanged, no prune may start, so all 501 rows stay. The drain
  // makes sure that a prune started by mistake would be counted.
  settings::Settings same = first;
  same.ui_scale = 120;
  on_settings_changed(app, first, same, sleeper);
  app::testing::drain(runtime);
  EXPECT_EQ(count(), 501);

  settings::Settings cleared = first;
  cleared.dictation_retention_days.reset();
  on_settings_changed(app, first, cleared, sleeper);
  app::testing::drain(runtime);
  EXPECT_EQ(count(), 500);
}

TEST_F(SettingsWiringTest, AFailedWriteReachesTheWindows) {
  // A file where the settings folder should be: settings.json cannot be written.
  write_file(dir.path() / "blocker", "");
  make_state(settings::default_settings(), dir.path() / "blocker" / "settings.json");
  app.register_state(state);
  wire_settings_listeners(app, sleeper);

  vorma::testing::LogCapture quiet;
  auto change = state->settings->update_settings(Json{{"uiScale", 120}});
  // The update counts as successful although the file could not be written; the failure travels
  // separately in `persist_error`, and its text is the event's payload.
  ASSERT_TRUE(change);
  ASSERT_TRUE(change->persist_error);

  auto failures = events("settings:persist-failed");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].payload, Json(*change->persist_error));
  // No target means that the event is not addressed to one particular window.
  EXPECT_FALSE(failures[0].target);
}

TEST_F(SettingsWiringTest, CallAppChangesReachTheKnownApps) {
  make_state(settings::default_settings());
  app.register_state(state);
  wire_settings_listeners(app, sleeper);
  // Takes a new snapshot for each question, because a settings change builds the view again and an
  // older snapshot would not show it.
  const auto classify = [&](std::string_view id) {
    auto view = app.managed<recording::KnownAppsRegistry>()->snapshot();
    return recording::classify_app_process(*view, id);
  };

  const Json own_app = {
      {"callApps",
       {{"apps", {{{"key", "u-1a2b3c4d"}, {"name", "Jitsi"}, {"ids", {"jitsi"}}}}},
        {"ignored", {"zoom"}}}}};
  ASSERT_TRUE(state->settings->update_settings(own_app));
  EXPECT_EQ(classify("jitsi"), (recording::AppClass{recording::AppCallApp{15, "Jitsi"}}));
  // The ignored entry "zoom" also covers a process reported with its extension, "zoom.exe".
  EXPECT_EQ(classify("zoom.exe"), recording::AppClass{recording::AppIgnored{}});
  EXPECT_EQ(app.managed<recording::UserAppRegistry>()->size(), 1u);

  // A change elsewhere builds the view again; the key keeps its index.
  ASSERT_TRUE(state->settings->update_settings(Json{{"uiScale", 120}}));
  EXPECT_EQ(classify("jitsi"), (recording::AppClass{recording::AppCallApp{15, "Jitsi"}}));
  // The empty array replaces the stored list, so "jitsi" is unknown again. The registry still
  // counts one app below: a key once registered stays there after its app leaves the settings.
  ASSERT_TRUE(state->settings->update_settings(Json{{"callApps", {{"apps", Json::array()}}}}));
  EXPECT_EQ(classify("jitsi"), recording::AppClass{recording::AppUnknown{}});
  EXPECT_EQ(app.managed<recording::UserAppRegistry>()->size(), 1u);
}

// Switches the assistant on, changes an unrelated key and switches it off. The middle step shows
// that the gate moves only when the experimental switch itself differs.
TEST_F(SettingsWiringTest, TheAssistantFollowsItsSwitchWhileRunning) {
  settings::Settings first = settings::default_settings();
  make_state(first);
  state->assistant = AssistantHost::create(nullptr, {false, false});
  app.register_state(state);
  wire_settings_listeners(app, sleeper);
  ASSERT_FALSE(state->assistant->enabled());

  ASSERT_TRUE(state->settings->update_settings(Json{{"experimental", {{"assistant", true}}}}));
  EXPECT_TRUE(state->assistant->enabled());
  ASSERT_TRUE(state->settings->update_settings(Json{{"uiScale", 120}}));
  EXPECT_TRUE(state->assistant->enabled());
  ASSERT_TRUE(state->settings->update_settings(Json{{"experimental", {{"assistant", false}}}}));
  EXPECT_FALSE(state->assistant->enabled());
  app::testing::drain(runtime);
}

// Reports its models as loaded and counts restarts instead of loading anything. The counter is
// atomic, so a restart may come from another thread.
class CountingEngine final : public ReloadableEngine {
public:
  bool models_loaded() const override { return true; }
  void restart() override { ++restarts; }
  std::atomic<int> restarts{0};
};

TEST_F(SettingsWiringTest, ANewTierReloadsTheEngineOnceItsPacksAreInstalled) {
  settings::Settings v2 = settings::default_settings();
  v2.asr_model_version = settings::AsrModelVersion::V2;
  settings::Settings v3 = v2;
  v3.asr_model_version = settings::AsrModelVersion::V3;
  settings::Settings other_key = v2;
  other_key.ui_scale = 120;
  make_state(v2);
  // Replaces the manager from `make_state`, which was built with an empty second argument; this
  // one takes the default. The loop below marks its packs.
  state->downloads = build_download_manager(dir.path() / "models");
  auto engine = std::make_shared<CountingEngine>();
  app.manage<ReloadableEngine>(engine);
  app.register_state(state);
  vorma::testing::LogCapture logs;

  // Without its packs the load would fail and leave no models: the
  // models-ready listener reloads once they arrive.
  on_settings_changed(app, v2, v3, sleeper);
  EXPECT_EQ(engine->restarts, 0);
  EXPECT_TRUE(logs.contains("asrModelVersion is now v3; its models are not installed yet"));

  {
    // Marks the packs complete whatever their tier, so the later change back to v2 finds its
    // models ready too. The lock ends with the block, before the listener asks for the packs'
    // status.
    auto& shared = *state->downloads->state();
    std::lock_guard lock(shared.mutex);
    for (auto& [kind, pack] : shared.value.models)
      pack.status = PackStatus::Complete;
  }
  on_settings_changed(app, v2, other_key, sleeper);
  EXPECT_EQ(engine->restarts, 0) << "the engine reads no other setting at its load";
  // The same pair as in the first call, which only logged. The listener compares the two settings
  // it is given, so repeating the change works, and with the packs complete it now restarts the
  // engine.
  on_settings_changed(app, v2, v3, sleeper);
  EXPECT_EQ(engine->restarts, 1);
  EXPECT_EQ(events("engine:restarted").size(), 1u);

  // During a recording the reload is owed until the session ends.
  state->session->lock_session()->busy = 1;
  // The tier differs and its packs are complete, so only the busy session holds the reload back:
  // the count stays at 1 and the deferred flag records what is owed.
  on_settings_changed(app, v3, v2, sleeper);
  EXPECT_EQ(engine->restarts, 1);
  EXPECT_TRUE(state->downloads->reload_deferred().load());
}

// The fixture's state exists but is never registered with the handle. Exactly one log line proves
// that the message about registered listeners is missing as well.
TEST_F(SettingsWiringTest, WithoutTheStateNothingIsWired) {
  vorma::testing::LogCapture logs;
  wire_settings_listeners(app, sleeper);
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].level, log::Level::Error);
  EXPECT_EQ(logs.lines()[0].target, "vorma_app::settings::wiring");
  EXPECT_EQ(logs.lines()[0].message, "settings::wiring::setup called before AppState was mounted");
}

} // namespace
} // namespace vorma::app::boot
