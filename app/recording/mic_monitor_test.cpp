#include "app/recording/mic_monitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "app/engine/speech_engine.h"
#include "app/recording/call_apps_signal.h"
#include "app/recording/shared_mic_users.h"
#include "app/settings/testing/command_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::recording {
namespace {

using namespace std::chrono_literals;
using vorma::testing::LogCapture;

constexpr std::string_view kBookkeeping = "vorma_app::mic_monitor::bookkeeping";

AppIndex index_of(std::string_view key) { return static_cast<AppIndex>(*known_app_index(key)); }

// What the classifier makes of processes that are the given built-in apps
// (name as the classifier gives it, app key), in that order.
MicUsers users_of(std::vector<std::pair<std::string, std::string>> apps,
                  std::set<std::string> unknown = {}) {
  MicUsers users;
  for (auto& [name, key] : apps) {
    users.entries.push_back({name, index_of(key)});
    users.apps |= AppSet{1} << index_of(key);
  }
  users.order = order_from_mask(CallAppCatalogue{}, users.apps);
  users.unknown_count = unknown.size();
  users.unknown = std::move(unknown);
  return users;
}

MicUsersSnapshot snapshot_of_ids(std::set<std::string> ids) {
  MicUsersSnapshot s;
  for (const auto& id : ids)
    s.endpoints[id] = "mic";
  s.processes = std::move(ids);
  return s;
}

GraceTimer armed_grace() {
  GraceTimer grace;
  grace.meeting_id = "m1";
  grace.generation = 4;
  return grace;
}

class GraceEngine final : public engine::NullSpeechEngine {
public:
  void set_grace(bool active) override { grace_calls.push_back(active); }
  std::vector<bool> grace_calls;
};

class MicMonitorTest : public settings::testing::SettingsCommandTest {
protected:
  MicMonitorTest() {
    app.register_state(state);
    // Every app's calls are "off", so no decision here starts or offers a
    // recording whatever the actions do.
    CallAppCatalogue apps;
    apps.default_behaviour = Behaviour::Off;
    app.manage(std::make_shared<KnownAppsRegistry>(std::move(apps)));
    app.manage<engine::SpeechEngine>(engine);
    monitor.state().now = [this] { return clock; };
  }

  void use_debounce(double seconds) {
    settings::Settings value = settings::default_settings();
    value.mic_monitor_debounce = seconds;
    use_settings(std::move(value));
  }
  void at(std::chrono::milliseconds since_start) {
    clock = MonitorClock::time_point{} + since_start;
  }
  std::vector<std::string> lines_of(std::string_view target, std::string_view containing) const {
    std::vector<std::string> found;
    for (const auto& line : logs.lines())
      if (line.target == target && line.message.find(containing) != std::string::npos)
        found.push_back(line.message);
    return found;
  }

  LogCapture logs;
  std::shared_ptr<GraceEngine> engine = std::make_shared<GraceEngine>();
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
  MicMonitor monitor{app, running};
  MonitorClock::time_point clock{};
};

TEST(DebounceWindowTest, SecondsBecomeWholeMilliseconds) {
  struct Case {
    std::optional<double> seconds;
    std::chrono::milliseconds window;
  };
  const Case cases[] = {
      {1.5, 1500ms},
      {0.0, 0ms},
      {0.0019, 1ms},
      {10.0, 10000ms},
      {-2.0, 0ms},
      {std::nan(""), 0ms},
      {1e300, std::chrono::milliseconds::max()},
      {std::nullopt, 1000ms}, // no settings store
  };
  for (const auto& c : cases)
    EXPECT_EQ(debounce_window(c.seconds), c.window) << (c.seconds ? *c.seconds : -1.0);
}

TEST_F(MicMonitorTest, ReadingsInOneWindowAreProcessedOnceAsTheLastAtTheFirstPlusTheWindow) {
  use_debounce(1.0);
  monitor.polling_active();
  const auto first = snapshot_of_ids({"zoom"});
  const auto last = snapshot_of_ids({"firefox"});

  at(0ms);
  monitor.on_message(first);
  monitor.on_tick();
  at(400ms);
  monitor.on_message(snapshot_of_ids({"zoom", "firefox"}));
  monitor.on_tick();
  at(800ms);
  monitor.on_message(last);
  at(999ms);
  monitor.on_tick();
  EXPECT_EQ(monitor.state().last_snapshot, MicUsersSnapshot{});
  EXPECT_EQ(monitor.wait_budget(100ms), 1ms);

  at(1000ms);
  monitor.on_tick();
  EXPECT_EQ(monitor.state().last_snapshot, last);
  EXPECT_FALSE(monitor.has_pending());
  EXPECT_EQ(monitor.wait_budget(100ms), 100ms);
}

TEST_F(MicMonitorTest, AZeroWindowProcessesAtTheNextTurnAndALongerOneWaits) {
  struct Case {
    double seconds;
    std::chrono::milliseconds processed_at;
  };
  for (const Case c : {Case{0.0, 0ms}, Case{1.5, 1500ms}}) {
    MicMonitor fresh(app, running);
    fresh.state().now = [this] { return clock; };
    use_debounce(c.seconds);
    const auto reading = snapshot_of_ids({"zoom"});
    at(0ms);
    fresh.on_message(reading);
    if (c.processed_at > 0ms) {
      at(c.processed_at - 1ms);
      fresh.on_tick();
      EXPECT_TRUE(fresh.has_pending()) << c.seconds;
    }
    at(c.processed_at);
    fresh.on_tick();
    EXPECT_EQ(fresh.state().last_snapshot, reading) << c.seconds;
  }
}

TEST_F(MicMonitorTest, AClosedChannelProcessesTheHeldReadingAtOnce) {
  const auto reading = snapshot_of_ids({"zoom"});
  monitor.on_message(reading);
  monitor.on_channel_closed();
  EXPECT_EQ(monitor.state().last_snapshot, reading);
  EXPECT_FALSE(monitor.has_pending());
}

TEST_F(MicMonitorTest, TheBaselineIsLoggedAndItsAppsAreNoArrivals) {
  struct Case {
    MicUsers baseline;
    std::string line;
  };
  const Case cases[] = {
      {users_of({{"Zoom", "zoom"}}), R"(Mic monitor: baseline — active apps: ["Zoom"])"},
      {users_of({{"Zoom", "zoom"}, {"Firefox", "firefox"}}),
       R"(Mic monitor: baseline — active apps: ["Zoom", "Firefox"])"},
      {users_of({}), "Mic monitor: baseline — no active apps"},
  };
  for (const auto& c : cases) {
    logs.clear();
    MicMonitor fresh(app, running);
    fresh.adopt_baseline(c.baseline, snapshot_of_ids({"zoom"}));
    fresh.polling_active();
    EXPECT_EQ(fresh.state().current, c.baseline);
    EXPECT_EQ(lines_of("vorma_app::mic_monitor", "baseline"), std::vector<std::string>{c.line});

    process_mic_users(fresh.state(), c.baseline, snapshot_of_ids({"zoom"}));
    EXPECT_TRUE(lines_of(kBookkeeping, "mic:on").empty()) << c.line;
    EXPECT_FALSE(state->session->lock_session()->starting_slot.has_value());
  }
}

TEST_F(MicMonitorTest, ArrivalsAndDeparturesAreLoggedInAppIndexOrder) {
  monitor.polling_active();
  // Listed Teams first; Zoom has the lower index.
  ASSERT_LT(index_of("zoom"), index_of("teams"));
  const auto both = users_of({{"Microsoft Teams", "teams"}, {"Zoom", "zoom"}}, {"obs"});
  process_mic_users(monitor.state(), both, snapshot_of_ids({"teams", "zoom", "obs"}));
  EXPECT_EQ(lines_of(kBookkeeping, "mic:o"),
            (std::vector<std::string>{"Mic monitor: mic:on — Zoom",
                                      "Mic monitor: mic:on — Microsoft Teams"}));
  EXPECT_EQ(lines_of(kBookkeeping, "unknown app"),
            std::vector<std::string>{"Mic monitor: unknown app holding mic: obs"});
  EXPECT_EQ(monitor.state().current.apps, both.apps);
  EXPECT_EQ(monitor.state().last_snapshot, snapshot_of_ids({"teams", "zoom", "obs"}));

  logs.clear();
  process_mic_users(monitor.state(), users_of({{"Zoom", "zoom"}}), snapshot_of_ids({"zoom"}));
  EXPECT_EQ(lines_of(kBookkeeping, "mic:o"),
            std::vector<std::string>{"Mic monitor: mic:off — Microsoft Teams"});
}

TEST_F(MicMonitorTest, TheWakeSignalsAreTakenAtTheNextTick) {
  state->session_change->notify();
  call_apps_change_signal(app)->wake.notify();
  monitor.on_tick();
  EXPECT_FALSE(state->session_change->take());
  EXPECT_FALSE(call_apps_change_signal(app)->wake.take());
}

TEST_F(MicMonitorTest, ASessionChangeCancelsAGraceWhoseRecordingOrLinkMoved) {
  const auto app_link = [](bool on_mic) {
    return CallLink{session::CallLinkApp{index_of("zoom"), on_mic}};
  };
  const auto look = [](std::uint64_t generation, CallLink link) {
    TrackingReport report;
    report.meeting_id = "m1";
    report.generation = generation;
    report.link = link;
    return std::optional<TrackingReport>(report);
  };
  struct Case {
    const char* name;
    bool grace;
    std::optional<TrackingReport> link;
    bool cancels;
  };
  const Case cases[] = {
      {"no grace", false, look(4, app_link(false)), false},
      {"still away", true, look(4, app_link(false)), false},
      {"stopped by the user", true, std::nullopt, true},
      {"another recording", true, look(5, app_link(false)), true},
      {"the app is back", true, look(4, app_link(true)), true},
      {"unlinked", true, look(4, CallLink{session::CallLinkNone{}}), true},
  };
  for (const auto& c : cases) {
    monitor.state().grace.reset();
    if (c.grace) monitor.state().grace = armed_grace();
    const auto actions = session_change_actions(monitor.state(), c.link);
    const auto changed = std::find_if(actions.begin(), actions.end(), [](const auto& a) {
      return a.kind == MonitorAction::Kind::GraceLinkChanged;
    });
    EXPECT_EQ(changed != actions.end(), c.cancels) << c.name;
    if (c.cancels) {
      EXPECT_EQ(changed, actions.begin()) << c.name;
    }
  }
}

TEST_F(MicMonitorTest, TheEndLiftsAnArmedGraceAndClearsWhatTheMonitorKept) {
  monitor.adopt_baseline(users_of({{"Zoom", "zoom"}}), snapshot_of_ids({"zoom"}));
  monitor.polling_active();
  monitor.state().grace = armed_grace();

  monitor.end();
  EXPECT_EQ(engine->grace_calls, std::vector<bool>{false});
  EXPECT_FALSE(monitor.state().grace.has_value());
  EXPECT_EQ(monitor.state().current, MicUsers{});
  EXPECT_EQ(monitor.state().last_snapshot, MicUsersSnapshot{});
  EXPECT_FALSE(running->load());
  EXPECT_EQ(lines_of("vorma_app::mic_monitor", "polling stopped"),
            std::vector<std::string>{"Mic monitor: PulseAudio source-output polling stopped"});
}

TEST_F(MicMonitorTest, TheEndWithoutAGraceLeavesTheMuteAlone) {
  monitor.end();
  EXPECT_TRUE(engine->grace_calls.empty());
}

TEST_F(MicMonitorTest, TheEndClearsTheSharedMicUsers) {
  auto shared = shared_mic_users(app);
  const SharedMicUsers::View someone{users_of({{"Zoom", "zoom"}}).order, 1, {}};
  shared->store(someone);
  clear_mic_users(app);
  EXPECT_NE(shared->view(), someone);

  shared->store(someone);
  monitor.end();
  EXPECT_EQ(shared->view(), SharedMicUsers::View{});
}

// ---- The loop and its poller thread -------------------------------------------

// Every connection reads `apps` on one endpoint.
class SteadyEnumerator final : public CaptureEnumerator {
public:
  explicit SteadyEnumerator(std::set<std::string> apps) : apps_(std::move(apps)) {}
  Result<CaptureRead> read(std::set<std::string>*) override {
    return CaptureRead{EndpointRead{"mic", apps_, {}}};
  }

private:
  std::set<std::string> apps_;
};

TEST_F(MicMonitorTest, TheLoopEndsWhenItsPollerEnds) {
  use_debounce(0);
  std::atomic<int> sleeps = 0;
  app.manage(std::make_shared<MicDetection>(
      MicDetection{[] {
                     return Result<std::unique_ptr<CaptureEnumerator>>(
                         std::make_unique<SteadyEnumerator>(std::set<std::string>{"zoom"}));
                   },
                   [this, &sleeps](std::chrono::milliseconds) {
                     if (++sleeps == 3) running->store(false);
                   }}));

  std::thread loop([this] { mic_monitor_loop(app, running); });
  loop.join();

  std::vector<std::string> start_and_end;
  for (const auto& line : logs.lines())
    if (line.target == "vorma_app::mic_monitor" &&
        line.message.find("baseline") == std::string::npos)
      start_and_end.push_back(line.message);
  EXPECT_EQ(start_and_end, (std::vector<std::string>{
                               "Mic monitor: starting",
                               "Mic monitor: using PulseAudio source-output detection",
                               "Mic monitor: polling active",
                               "Mic monitor: PulseAudio source-output polling stopped",
                           }));
  EXPECT_EQ(lines_of("vorma_app::mic_monitor", "baseline").size(), 1u);
  EXPECT_FALSE(running->load());
}

// With the real reader and classifier: Zoom on the microphone at the start
// is listed in the baseline and the poller starts from its reading.
TEST_F(MicMonitorTest, TheBaselineComesFromOneRetriedReading) {
  const MicDetection detection{
      [] {
        return Result<std::unique_ptr<CaptureEnumerator>>(
            std::make_unique<SteadyEnumerator>(std::set<std::string>{"zoom"}));
      },
      [](std::chrono::milliseconds) {}};
  const PollerSeed seed = monitor.take_baseline(detection);
  EXPECT_EQ(seed.snapshot, snapshot_of_ids({"zoom"}));
  EXPECT_EQ(seed.endpoints.at("mic").apps, std::set<std::string>{"zoom"});
  const auto label = std::get<AppCallApp>(classify_app_process(*known_apps_snapshot(app), "zoom"));
  EXPECT_EQ(
      lines_of("vorma_app::mic_monitor", "baseline"),
      std::vector<std::string>{"Mic monitor: baseline — active apps: [\"" + label.label + "\"]"});
  monitor.polling_active();
  EXPECT_EQ(monitor.state().current.apps, AppSet{1} << label.index);
}

} // namespace
} // namespace vorma::app::recording
