/*
 * Runs the start-up table against a fake shell, a temporary data folder and real application
 * state, and checks the order, the effects and the error handling of its rows. The fixture builds
 * the state, hands `run_boot_group` a context whose callbacks write into two recorders, and offers
 * `run_all`, which registers the state between upkeep and core. Much of the work ends on other
 * threads, so tests poll with `eventually`, or drain the runtime, before they judge a result. A
 * derived fixture adds a local pack server and a counting engine to follow downloads through to
 * engine reloads and the start of the local model. What a test puts into the state, such as
 * settings, database or engine, must be there before the groups run.
 */
#include "app/boot/services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/database/neighbours.h"
#include "app/database/pool.h"
#include "app/dictation/dictation_store.h"
#include "app/download/download_manager.h"
#include "app/download/engine_reload.h"
#include "app/download/local_model_folder.h"
#include "app/download/testing/archive_extraction_zips.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/hotkey/hotkey_registry.h"
#include "app/http/testing/local_http_server.h"
#include "app/llm/llm_server.h"
#include "app/llm/testing/llama_stand_in.h"
#include "app/llm/yield_gate_task.h"
#include "app/recording/mic_monitor.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/tray/testing/tray_shell.h"
#include "app/tray/tray_tracker.h"
#include "platform/shell/testing/fake_launch_at_login.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/child_process.h"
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
  // Returns a copy made under the lock, so a caller can search it or erase from it while other
  // threads still record.
  Names names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }

private:
  mutable std::mutex mutex_;
  Names names_;
};

// Waits for work that other threads finish; false if it never does.
template <class Done> bool eventually(Done done) {
  // A monotonic clock keeps the limit unaffected by changes of the wall clock. The sixty seconds
  // are an upper bound: a condition that already holds returns without sleeping, and one that
  // comes true later is noticed about 5 ms afterwards.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The speech engine as start-up sees it, with a model set loaded from the
// start: it counts its starts and reloads. Loading real models is the
// engine's own tests' business.
class LoadedEngine final : public engine::NullSpeechEngine, public ReloadableEngine {
public:
  using engine::NullSpeechEngine::restart;
  bool is_ready() const override { return true; }
  // Counted apart from `restart`, so a test can tell the first load from a reload: one start-up
  // followed by one reload reads `starts` 1 and `restarts` 1.
  void start(AppHandle&, inference::ModelPaths) override { ++starts; }
  bool models_loaded() const override { return true; }
  void restart() override { ++restarts; }
  // Atomic because the test thread reads the counters while background work may still raise them.
  std::atomic<int> starts{0};
  std::atomic<int> restarts{0};
};

// Members are destroyed in reverse order of declaration: the state goes before the handle, the
// handle before the runtime and shell it was built from, and the folder last. Keep that order when
// adding a member that borrows another.
class BootServicesTest : public ::testing::Test {
protected:
  // Fills in the least the rows need. The download manager gets an empty catalogue, so no pack can
  // be fetched; tests that need a library, an engine or packs replace or add those parts before
  // running a group.
  BootServicesTest() {
    state->data_dir = dir.path();
    state->settings = std::make_shared<settings::SettingsStore>(dir.path() / "settings.json",
                                                                settings::default_settings());
    state->session = std::make_shared<session::SessionRegistry>();
    state->downloads = build_download_manager(dir.path() / "models", {});
  }
  // Background work ends before the handle it borrows goes.
  ~BootServicesTest() override {
    // The yield gate and the microphone monitor are stopped before the runtime shuts down. All
    // three steps belong in the destructor body, because `marks` and `state` are destroyed right
    // after it, and a late job holding the mark callback would otherwise write into a dead
    // recorder.
    llm::stop_yield_gate(app);
    recording::stop_mic_monitor(app);
    runtime.shutdown();
  }

  BootContext context() {
    // The callbacks capture the fixture and not the context, so a copy kept by a background job
    // stays valid after the context that `run` made is gone.
    return BootContext{app, *state, [this](std::string_view n) { marks.add(n); },
                       [this](std::string_view n) { steps.add(n); }};
  }
  Status run(BootGroup group, std::span<const BootStep> table = boot_steps()) {
    // A fresh context serves one call, but both recorders belong to the fixture, so names from
    // successive groups add up to one list.
    BootContext c = context();
    return run_boot_group(group, table, c);
  }
  // Runs the four groups as start-up does, the state registered after upkeep.
  Status run_all() {
    (void)run(BootGroup::Upkeep);
    // Tests that run a single group do not pass through here and must register the state
    // themselves.
    app.register_state(state);
    // An error here skips integration and late alike, and an integration error skips late. The
    // results of upkeep and late are dropped, as those two groups return nothing to start-up.
    if (auto core = run(BootGroup::Core); !core) return core;
    if (auto integration = run(BootGroup::Integration); !integration) return integration;
    (void)run(BootGroup::Late);
    return {};
  }

  // Declared first so that it outlives the stores and managers that keep their files in it.
  vorma::testing::TempFolder dir;
  shell::testing::FakeShell fake;
  tray::testing::TrayShell shell{fake};
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  // Shared with the handle once registered, so a test can still reach the same object after
  // start-up.
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  Recorder marks;
  Recorder steps;
};

TEST_F(BootServicesTest, StepsAndMarksRunInStartUpOrder) {
  ASSERT_TRUE(run_all());

  // `on_step` hears marks as well as starts, and also rows without a starter: "services_start" is
  // a mark and "assistant start" has no starter, yet both are listed. A row added to the table or
  // moved in it must be changed here too.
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
                               "interrupted imports rerun",
                               "write leftovers clean-up",
                               "meeting-starting scheduler",
                               "setup_spawned",
                               "update checks",
                               "setup_done",
                           }));

  // The launch-at-login mark comes from its own job, after "hotkeys".
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // `run_all` can return before that job has finished. If the deadline passes, the loop just ends
  // and the assertion on the search result reports the missing mark.
  while (!marks.has("autostart_synced") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Names recorded = marks.names();
  const auto autostart = std::find(recorded.begin(), recorded.end(), "autostart_synced");
  ASSERT_NE(autostart, recorded.end());
  // The seven marks from "services_start" to "hotkeys" take positions 0 to 6, so the job's mark
  // can stand at 7 at the earliest.
  EXPECT_GT(autostart - recorded.begin(), 6);
  // Whether it lands before or after "setup_spawned" and "setup_done" depends on thread timing, so
  // it is taken out and the remaining nine marks are compared exactly.
  recorded.erase(autostart);
  EXPECT_EQ(recorded,
            (Names{"services_start", "services_download", "services_engine", "services_retention",
                   "services_done", "tray", "hotkeys", "setup_spawned", "setup_done"}));
}

TEST_F(BootServicesTest, TheBuiltRowsDoTheirWork) {
  // The model file is placed under the older folder name, and after start-up it is looked for
  // under "qwen3.5-4b-gguf". With an empty catalogue it cannot have arrived by download.
  const fs::path older = state->downloads->models_root() / "qwen3.5-4b-win";
  fs::create_directories(older);
  vorma::testing::write_file(older / std::string(kLocalModelFile), "gguf");

  // Onboarding is not complete and no language is committed, so the manager
  // plans no batch and nothing is fetched.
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
  // An assertion and not an expectation, because the first tray is indexed below.
  ASSERT_EQ(shell.trays.size(), 1u);
  auto tracker = app.managed<tray::TrayTracker>();
  ASSERT_TRUE(tracker);
  EXPECT_EQ(tracker->tray(), shell.trays[0].tray);
  // Calls the listeners directly with a message, so no real write has to fail. The listener added
  // at start-up must turn it into an event on the fake shell.
  state->settings->notify_settings_listeners("write failed");
  // Start-up may emit other events too, so the whole list is scanned for one with both the right
  // name and the right payload.
  bool persist_failed = false;
  for (const auto& e : fake.emitted())
    persist_failed |= e.event == "settings:persist-failed" && e.payload == "write failed";
  EXPECT_TRUE(persist_failed);
  // Late: the meeting-starting scheduler runs.
  EXPECT_TRUE(logs.contains("Meeting-starting scheduler spawned"));
}

// A start-up of the real list over a library, a local model server that is
// not installed and a stray file in the models folder: each row that starts
// something leaves a trace of its work. The few rows whose work shows nothing
// here say why; a row in neither list fails the test.
TEST_F(BootServicesTest, EachStartedRowLeavesATraceInAStartUpOverALibrary) {
  // The database has to be in the state before the groups run, since the clean-ups, the insights
  // worker and the import rerun are all expected to leave traces of work on it.
  auto library = database::open_library_database(dir.path());
  ASSERT_TRUE(library) << library.error().message;
  state->db = *library;
  // A start time of 1 lies far in the past, so this row is past its retention and gives the
  // activity row its trace, "Pruned 1 activity row(s)".
  ASSERT_TRUE((*library)->lock_writer()->connection().execute(
      "INSERT INTO activity (kind, startedAt, reason, label, durationMs, outcome) "
      "VALUES ('llm', 1, 'summary', 'Built-in', 0, 'ok')"));
  // An import a killed run left, whose file has gone since.
  ASSERT_TRUE((*library)->lock_writer()->connection().execute(
      "INSERT INTO meeting (id, startedAt, state, source, contentKind) "
      "VALUES ('5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a', 1, 'failed', 'imported', 'import');"
      "INSERT INTO sync_state (k, v) VALUES "
      "('import_source:5d4c3b2a-1f0e-4d9c-8b7a-6f5e4d3c2b1a', 'new:/nowhere/board.wav')"));
  // Pre-warming is asked for although no server is installed. That yields two traces: the deferred
  // llama-server start and the idle ticker's "llm=PreWarm".
  settings::Settings first = settings::default_settings();
  first.warm_policy.llm = settings::LlmWarmPolicy::PreWarm;
  // The hidden temporary of an export killed midway an hour ago, in a dated subfolder.
  const fs::path dated = dir.path() / "exports" / "Meetings" / "2026";
  fs::create_directories(dated);
  // The name carries the id of a process that has already ended, so no running writer can own the
  // file.
  const fs::path leftover =
      dated / (".vorma-" + std::to_string(vorma::testing::ended_process_id()) + "-0.tmp");
  vorma::testing::write_file(leftover, "half an export");
  // The time is set after the content is written, because writing would move it back to the
  // present.
  ASSERT_TRUE(vorma::testing::set_write_time(leftover, std::chrono::system_clock::now() -
                                                           std::chrono::hours(1)));
  // And one of a settings write killed an hour ago, in the data folder.
  const fs::path data_leftover =
      dir.path() / (".vorma-" + std::to_string(vorma::testing::ended_process_id()) + "-3.tmp");
  vorma::testing::write_file(data_leftover, "{\"half\": ");
  ASSERT_TRUE(vorma::testing::set_write_time(data_leftover, std::chrono::system_clock::now() -
                                                                std::chrono::hours(1)));
  // "Meetings/2026" is one folder the template "Meetings/{year}" can produce. The leftover in it
  // must go whatever the current year is, so the clean-up cannot look just in the folder for
  // today.
  settings::FolderDestination exports;
  exports.directory = (dir.path() / "exports").string();
  exports.subfolder_template = "Meetings/{year}";
  first.post_meeting_actions.emplace_back().destination = exports;
  // Replaces the fixture's store once `first` is complete, and before start-up reads it.
  state->settings = std::make_shared<settings::SettingsStore>(dir.path() / "settings.json", first);
  const fs::path models = state->downloads->models_root();
  // The server gets the same models folder as the download manager, and a free port so that it
  // does not clash with one already running on the machine.
  state->local_model = std::make_shared<llm::LlamaServer>(
      llm::LlamaServerOptions{.models_root = models, .port = llm::testing::free_port()});
  // Fixed figures keep the outcome independent of the machine that runs the test.
  state->capabilities = {.total_ram_gb = 16, .cpu_cores = 8};
  fs::create_directories(models / "qwen3.5-4b-win");
  vorma::testing::write_file(models / "qwen3.5-4b-win" / std::string(kLocalModelFile), "gguf");
  vorma::testing::write_file(models / "notes.txt", "stray");
  // One object is registered under two types, so a start through `SpeechEngine` and a reload
  // through `ReloadableEngine` reach the same counters.
  auto engine = std::make_shared<LoadedEngine>();
  app.manage<engine::SpeechEngine>(engine);
  app.manage<ReloadableEngine>(engine);

  vorma::testing::LogCapture logs;
  ASSERT_TRUE(run_all());
  // Builds a check that runs later. The text is captured by value because the argument is gone by
  // then; the log capture is held by reference and outlives the table below.
  const auto logged = [&logs](std::string text) {
    return [&logs, text] { return logs.contains(text); };
  };
  // Maps a row's name to the check of its trace. The names must match the table's spelling
  // exactly. `std::less<>` allows a lookup by the row's `string_view` without building a string.
  const std::map<std::string, std::function<bool()>, std::less<>> traces{
      {"local-model folder reuse",
       [&] {
         return fs::is_regular_file(models / "qwen3.5-4b-gguf" / std::string(kLocalModelFile));
       }},
      {"stale model clean-up", [&] { return !fs::exists(models / "notes.txt"); }},
      {"audio retention", logged("Audio cleanup: nothing to clean")},
      {"voice-reference retention", logged("voiceref cleanup: nothing to clean")},
      {"insights worker", [&] { return app.managed<database::InsightsWake>() != nullptr; }},
      {"stale scheduled-meeting clean-up", logged("Stale cleanup: nothing to clean")},
      {"models-ready listener",
       [&] {
         // The one subscriber hears an empty batch.
         return state->downloads->models_ready().send({}) == 1 &&
                eventually([&] { return logs.contains("Download batch complete (models: [])"); });
       }},
      {"MCP bridge listener", logged("[mcp-bridge] listening for vorma_mcp requests")},
      {"download manager", [&] { return !state->downloads->take_request_receiver(); }},
      {"first download start request",
       logged("Download: Start ignored — waiting for user to commit Language during onboarding")},
      {"in-process speech engine", [&] { return engine->starts == 1; }},
      {"local model server kick task", logged("llama-server orphan sweep pass=1")},
      {"local model pre-warm", logged("llama-server startup deferred")},
      {"idle ticker", logged("IdleManager started — llm=PreWarm")},
      {"dictation retention", [&] { return app.managed<dictation::SyncHostHooks>() != nullptr; }},
      {"activity retention", logged("Pruned 1 activity row(s)")},
      {"last-seen-version check",
       [&] {
         return vorma::testing::read_file(dir.path() / "last_seen_version") == VORMA_VERSION;
       }},
      {"tray icon", [&] { return shell.trays.size() == 1; }},
      {"main-window event handler", logged("Failed to watch the main window: it is not open")},
      {"settings listeners", logged("Settings change listeners registered")},
      {"global hotkeys", [&] { return app.managed<hotkey::HotkeyRegistry>() != nullptr; }},
      {"launch-at-login sync", [&] { return marks.has("autostart_synced"); }},
      {"microphone monitor", logged("Mic monitor: starting")},
      {"calendar polling", logged("Calendar polling skipped — no providers active on this build")},
      {"meeting-starting scheduler", logged("Meeting-starting scheduler spawned")},
      {"write leftovers clean-up",
       [&] { return !fs::exists(leftover) && !fs::exists(data_leftover); }},
      {"interrupted imports rerun",
       logged("left for a retry: Failed to retry the import: /nowhere/board.wav is no longer "
              "there")},
  };
  // The reasons are there for the reader; the test looks up the keys alone.
  const std::map<std::string, std::string, std::less<>> unseen{
      {"received-rows batch", "no meeting from another device waits for its likely people"},
      {"received-rows worker", "its thread waits for queued meetings"},
      {"playback position emitter", "nothing plays"},
      {"yield gate", "its thread waits for a queued summary"},
      {"staged-recording handler", "no sync service in this state"},
      {"remote relay", "remote access is off"},
      {"update checks", "the first check waits"},
      {"assistant start", "the start-up hook starts the assistant itself"},
  };
  // Failures here are expectations, so one silent row does not hide the others. The checks may be
  // called repeatedly while polling, so they must tolerate that.
  for (const BootStep& step : boot_steps()) {
    if (step.kind != BootStep::Kind::Start) continue;
    const auto trace = traces.find(step.name);
    if (trace == traces.end()) {
      // A new row with no entry in either table fails here under its own name, which forces a
      // choice between a trace and a stated reason.
      EXPECT_TRUE(unseen.contains(step.name)) << step.name << ": no trace to look for";
      continue;
    }
    // The clean-up waits ten seconds after start-up.
    EXPECT_TRUE(eventually(trace->second)) << step.name << " left no trace";
  }
}

TEST_F(BootServicesTest, TheMainWindowIsWatchedAndStartAtLoginFollowsTheSetting) {
  // The window must exist before start-up. Without it the handler row logs "Failed to watch the
  // main window: it is not open", which the library test uses as that row's trace.
  auto main = fake.add_window("main");
  auto login = std::make_shared<shell::testing::FakeLaunchAtLogin>();
  app.manage<shell::LaunchAtLogin>(login);
  // The setting changes before the settings listeners are registered, so it is the start-up sync
  // that has to carry it to the fake.
  ASSERT_TRUE(state->settings->update_settings({{"launchAtLogin", true}}));

  ASSERT_TRUE(run_all());
  // Waits for the sync job on the runtime, so the checks below can read the results without
  // polling.
  vorma::app::testing::drain(runtime);
  EXPECT_TRUE(main->has_event_handler());
  EXPECT_TRUE(login->enabled());
  EXPECT_TRUE(marks.has("autostart_synced"));
}

TEST_F(BootServicesTest, ATrayFailureStopsTheIntegrationGroupWithItsError) {
  // Integration runs alone here, so the registration that `run_all` would do is done by hand.
  app.register_state(state);
  shell.fail_tray = "no notification area";

  auto integration = run(BootGroup::Integration);
  ASSERT_FALSE(integration);
  EXPECT_EQ(integration.error().message, "no notification area");
  // The failing row is still reported as a step, and nothing after it is. The "tray" mark is the
  // next row, so the list of marks stays empty.
  EXPECT_EQ(steps.names(), (Names{"last-seen-version check", "tray icon"}));
  EXPECT_TRUE(marks.names().empty());
}

TEST_F(BootServicesTest, AStartUpTrayRegisteredBeforeIsTheOneUsed) {
  auto registered = std::make_shared<tray::TrayTracker>();
  // Registered before the group runs, so the tray row finds a tracker in place. The checks compare
  // pointers: start-up must fill this object and not manage a second one.
  app.manage(registered);
  app.register_state(state);
  ASSERT_TRUE(run(BootGroup::Integration));
  EXPECT_EQ(app.managed<tray::TrayTracker>(), registered);
  // `at` throws if no tray was made, where an index would read past the end.
  EXPECT_EQ(registered->tray(), shell.trays.at(0).tray);
}

TEST_F(BootServicesTest, ATimedStartIsLoggedAfterTheMarkThatClosesIt) {
  Names order;
  // Two pairs of a start and a mark. The first start is timed and closed by "services_engine"; the
  // second has a timing name but no starter, so "after_pending" has nothing to close.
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

  // Marks are recorded whether or not a timed start came before them.
  EXPECT_EQ(marks.names(), (Names{"services_engine", "after_pending"}));
  std::vector<std::string> timing;
  // Other log lines are filtered out, and the target is joined to the message so that one
  // comparison checks both.
  for (const auto& line : logs.lines())
    if (line.message.starts_with("[TIMING]")) timing.push_back(line.target + " " + line.message);
  ASSERT_EQ(timing.size(), 1u);
  // The duration varies from run to run, so the text is compared up to the point where it begins.
  EXPECT_TRUE(
      timing[0].starts_with("vorma_app::state [TIMING] in-process engine start completed in "))
      << timing[0];
}

TEST_F(BootServicesTest, AStarterErrorStopsItsGroupOnly) {
  // One table holds rows of two groups, which also shows that a run passes over rows that are not
  // its own.
  const std::vector<BootStep> table{
      {.name = "fails",
       .group = BootGroup::Late,
       .start = [](BootContext&) -> Status { return fail("refused"); }},
      {.name = "never", .group = BootGroup::Late, .kind = BootStep::Kind::Mark},
      {.name = "other group", .group = BootGroup::Core, .kind = BootStep::Kind::Mark},
  };
  // "never" belongs to the same group and follows the error, so it is not reached. "other group"
  // is skipped because its group differs. Hence no mark at all.
  auto late = run(BootGroup::Late, table);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "refused");
  EXPECT_TRUE(marks.names().empty());
  // The failed run leaves nothing behind that would keep another group from running over the same
  // table.
  ASSERT_TRUE(run(BootGroup::Core, table));
  EXPECT_EQ(marks.names(), Names{"other group"});
}

// Needs no fixture, since it inspects the table without running a row.
TEST(BootSteps, EveryServiceRowHasItsStarter) {
  for (const BootStep& step : boot_steps()) {
    // Marks carry no starter by design, so they are left out of the check.
    if (step.kind != BootStep::Kind::Start) continue;
    // The start-up hook starts the assistant itself once the state is registered.
    if (step.name == "assistant start") {
      EXPECT_FALSE(step.start);
      continue;
    }
    EXPECT_TRUE(step.start) << step.name;
  }
}

// The model server's address for the fetches of this process, while it lives.
class ModelServerAddress {
public:
  explicit ModelServerAddress(const std::string& base) {
    // The old value is copied into a string at once, because the pointer from `getenv` may stop
    // being valid when the variable is set below.
    if (const char* before = std::getenv("VORMA_MODEL_BASE")) before_ = before;
    ::setenv("VORMA_MODEL_BASE", base.c_str(), 1);
  }
  ~ModelServerAddress() {
    // An empty optional means the variable did not exist, so it is removed. A variable that
    // existed with an empty value is put back as empty.
    if (before_)
      ::setenv("VORMA_MODEL_BASE", before_->c_str(), 1);
    else
      ::unsetenv("VORMA_MODEL_BASE");
  }
  // A copy would restore the variable a second time, possibly while the first object still needs
  // it.
  ModelServerAddress(const ModelServerAddress&) = delete;
  ModelServerAddress& operator=(const ModelServerAddress&) = delete;

private:
  std::optional<std::string> before_;
};

// Start-up over a models folder that already holds the "v2" tier's first
// batch but its voice-activity pack, and a model server on 127.0.0.1 that
// serves that pack and the two local-model packs (a stand-in server program
// and a model file) under the digests of this catalogue. The local model is
// used (automatic summaries), may run here and is pre-warmed.
class ModelsReadyAtStartUp : public BootServicesTest {
protected:
  // The base constructor has already built a manager with an empty catalogue. The packs are served
  // first because `serve` writes digests and sizes into `catalogue`, and the manager built
  // afterwards must receive those values.
  ModelsReadyAtStartUp() {
    serve(ModelKind::Vad, {{.name = "silero_vad.onnx", .data = "vad"}});
    serve(ModelKind::LlmServer,
          {{.name = "llama-server", .data = llm::testing::kStandIn, .mode = 0755},
           {.name = "stand-in.json", .data = "{}"}});
    serve(ModelKind::LlmModel, {{.name = std::string(kLocalModelFile), .data = "GGUF"}});
    state->downloads = build_download_manager(root, catalogue);
    // Gives each first-phase pack but the voice-activity one a model file, so the first batch has
    // a single pack to fetch and its log line reads "(models: [Vad])".
    for (const ModelPack& pack : catalogue)
      if (pack.fetch_phase == 1 && pack.kind != ModelKind::Vad) {
        fs::create_directories(root / pack.id);
        vorma::testing::write_file(root / pack.id / "model.onnx", "installed");
      }
    state->local_model = std::make_shared<llm::LlamaServer>(
        llm::LlamaServerOptions{.models_root = root, .port = llm::testing::free_port()});
    state->capabilities = {.total_ram_gb = 16, .cpu_cores = 8};
    // Already the application: completing onboarding only plans downloads.
    state->session->set_app_mode_flag(true);
    app.manage<engine::SpeechEngine>(engine);
    app.manage<ReloadableEngine>(engine);
  }
  ~ModelsReadyAtStartUp() override { llm::stop_llama_server(*state->local_model); }

  void serve(ModelKind kind, const std::vector<testing::ZipEntry>& entries) {
    const std::string zip = testing::make_zip(entries);
    // Each digest is its own heap object, so its address stays the same as the vector grows and
    // catalogue entries that refer to it remain valid.
    digests.push_back(std::make_unique<std::string>(testing::sha256_hex(zip)));
    // All packs of the kind get the same archive, digest and size, each under its own path: a pack
    // with id "abc" is served at "/abc.zip".
    for (ModelPack& pack : catalogue) {
      if (pack.kind != kind) continue;
      pack.sha256 = *digests.back();
      pack.size_bytes = zip.size();
      packs.script("/" + std::string(pack.id) + ".zip", {{.body = zip}});
    }
  }
  // Must be called before the groups run, as it replaces the store in the state. With
  // `onboarding_completed` false, downloads wait until the test changes the setting; with true,
  // start-up itself sets them off.
  void use_settings(bool onboarding_completed) {
    settings::Settings first = settings::default_settings();
    first.onboarding_completed = onboarding_completed;
    first.asr_model_version = settings::AsrModelVersion::V2;
    first.warm_policy.llm = settings::LlmWarmPolicy::PreWarm;
    state->settings =
        std::make_shared<settings::SettingsStore>(dir.path() / "settings.json", first);
  }
  std::size_t emitted(std::string_view event) const {
    std::size_t n = 0;
    for (const auto& e : fake.emitted())
      n += e.event == event;
    return n;
  }
  std::size_t local_model_starts() const { return llm::testing::stand_in_starts(root).size(); }

  const fs::path root = dir.path() / "models";
  http::testing::LocalHttpServer packs;
  // Declared after the server because it needs its address, and so destroyed first, which restores
  // the variable before the server goes.
  ModelServerAddress address{packs.base()};
  // Own the digests the catalogue's entries point into.
  std::vector<std::unique_ptr<std::string>> digests;
  // A copy of its own, so the test digests do not touch the shared catalogue. Member initialisers
  // run before the constructor body, so it is filled by the time `serve` changes it.
  std::vector<ModelPack> catalogue = model_catalogue();
  std::shared_ptr<LoadedEngine> engine = std::make_shared<LoadedEngine>();
};

TEST_F(ModelsReadyAtStartUp, BatchesAfterTheFirstLoadReloadTheEngineAndStartTheLocalModel) {
  use_settings(false);
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(run_all());
  // The load at start-up counts as a start. The reload after the first batch is counted separately
  // in `restarts`.
  EXPECT_EQ(engine->starts, 1);
  // The pre-warm of start-up finds no local model yet.
  ASSERT_TRUE(eventually([&] { return logs.contains("llama-server startup deferred"); }));

  // Onboarding ends: the first batch brings the voice-activity pack, the
  // second one the local model.
  ASSERT_TRUE(state->settings->update_settings({{"onboardingCompleted", true}}));
  // The ready line is the end of the chain: both batches have arrived and the server is up. The
  // checks after it can therefore read logs and counters without waiting.
  ASSERT_TRUE(eventually([&] { return logs.contains("Bundled llama-server ready"); }))
      << "the local model was not started after its download";
  EXPECT_TRUE(logs.contains("Download batch complete (models: [Vad])"));
  EXPECT_TRUE(logs.contains("Download batch complete (models: [LlmServer, LlmModel])"));
  // Two batches but one reload: the first brought a speech pack, while the second holds nothing
  // but the local model's packs and leaves the engine alone.
  EXPECT_EQ(engine->restarts, 1);
  EXPECT_EQ(emitted("engine:restarted"), 1u);
  EXPECT_TRUE(logs.contains("Engine restarted with full model paths"));
  EXPECT_EQ(local_model_starts(), 1u);
  EXPECT_FALSE(state->downloads->reload_deferred().load());
}

TEST_F(ModelsReadyAtStartUp, ABatchDuringARecordingOwesTheReloadUntilTheRecordingStops) {
  use_settings(true);
  session::GoLive live;
  live.meeting_id = "m1";
  live.live_mark = live.now = 1;
  // The recording is live before start-up, so no batch can arrive ahead of it. The generation
  // returned here is what `stop_live` needs to end this same recording.
  const std::uint64_t generation = session::go_live(*state->session->lock_session(), live);
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(run_all());

  // Both batches arrive during the recording: the engine owes its reload and
  // the download's start of the local model yields to the recording.
  ASSERT_TRUE(eventually(
      [&] { return logs.contains("llama-server start (Download) refused: a recording is live"); }));
  EXPECT_TRUE(logs.contains("Active or starting session — deferring engine reload until session "
                            "ends"));
  // The debt is kept as a flag on the download manager, which is how the stop later knows that a
  // reload is due.
  EXPECT_TRUE(state->downloads->reload_deferred().load());
  EXPECT_EQ(engine->restarts, 0);
  EXPECT_EQ(emitted("engine:restarted"), 0u);
  EXPECT_EQ(local_model_starts(), 0u);

  // The stop pays the owed reload a second later, without an event.
  ASSERT_TRUE(session::stop_live(*state->session->lock_session(), generation));
  // True means a reload was owed and has been taken on. It has not necessarily happened yet, so
  // the counter is polled next.
  EXPECT_TRUE(perform_deferred_engine_reload(app_reload_context(app)));
  ASSERT_TRUE(eventually([&] { return engine->restarts == 1; }));
  // Differs from a reload after a batch outside a recording, which emits "engine:restarted" once.
  EXPECT_EQ(emitted("engine:restarted"), 0u);
}

} // namespace
} // namespace vorma::app::boot
