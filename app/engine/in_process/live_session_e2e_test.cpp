// One recording from start to stop through everything real: the fixture
// speech packs loaded by the engine host, the capture of the test PulseAudio
// daemon (a tone played into the microphone), the live workers, segment
// dispatch into a real library, and the events as a page of the loopback
// shell receives them over its WebSocket channel.
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/audio_capture/device_commands.h"
#include "app/database/testing/library_fixture.h"
#include "app/download/download_manager.h"
#include "app/engine/in_process/in_process_engine.h"
#include "app/engine/in_process/testing/engine_rig.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/tray/tray_tracker.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "platform/shell/assets.h"
#include "platform/shell/loopback/loopback_shell.h"
#include "platform/shell/testing/loopback_page.h"
#include "vorma-core/log.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::app::engine {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using vorma::audio::testing::PulseTestEnv;
using vorma::audio::testing::TonePlayer;

// The engine's own lines on the test's error output: they tell why a step
// did not happen when the test fails.
class StderrSink final : public log::Sink {
public:
  // Lets every record through; the Info limit comes from install_sink() in SetUp.
  bool enabled(log::Level, std::string_view) const override { return true; }
  void write(const log::Record& record) override {
    // The engine's threads can log at the same time, and the lock keeps their lines whole.
    std::lock_guard lock(mutex_);
    fmt::print(stderr, "{} {}: {}\n", log::level_name(record.level), record.target, record.message);
  }

private:
  std::mutex mutex_;
};

// Builds the app around a real loopback shell, with one page already listening before the engine
// exists, so the events of the engine's start can be read from it. The test body creates the
// engine itself.
class LiveSessionEndToEnd : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    env_ = PulseTestEnv::find();
    // Checked before the rest of the setup, so a skipped test has no shell, page or sink to undo.
    if (!env_) VORMA_SKIP_MISSING("no test PulseAudio server (tests/services/start-pulse.sh)");
    LibraryTest::SetUp();

    // Both are global to the process and are put back in TearDown.
    previous_sink_ = log::current_sink();
    previous_level_ = log::internal::g_max_level.load();
    addresses_ = std::make_shared<shell::testing::AddressSink>(std::make_shared<StderrSink>());
    log::install_sink(addresses_, log::Level::Info);
    shell::ShellConfig config;
    config.assets = &assets_;
    config.content_security_policy = [](const shell::ShellOrigins&) {
      return std::string("default-src 'self'");
    };
    auto made = shell::make_loopback_shell(std::move(config));
    ASSERT_TRUE(made) << made.error().message;
    shell_ = std::move(*made);
    run_ = std::make_unique<shell::testing::LoopbackRun>(*shell_, addresses_);
    run_->start();
    page_ = run_->page("main");
    page_->listen("engine:event", 1);

    app_ = std::make_unique<AppHandle>(*shell_, runtime_);
    state_->db = pool_;
    state_->audio_dir = dir_.path() / "audio";
    std::filesystem::create_directories(state_->audio_dir);
    state_->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json",
                                                                 settings::default_settings());
    auto tier = state_->settings->update_settings(Json{{"asrModelVersion", "v2"}});
    ASSERT_TRUE(tier) << tier.error().message;
    state_->session = session_;
    state_->downloads = build_download_manager(dir_.path() / "models");
    // The packs have to be in place before the engine starts, because the test then waits for its
    // models to become ready.
    for (ModelKind kind : {ModelKind::Vad, ModelKind::Diarizer, ModelKind::Asr, ModelKind::Preview})
      testing::install_fixture_pack(*state_->downloads, kind);
    app_->register_state(state_);
    app_->manage(tracker_);
    app_->manage(audio_capture::pulse_audio_holder());
    control_ = std::make_shared<testing::FakeRecordingControl>(session_, pool_);
    app_->manage<RecordingControl>(control_);
  }

  // The engine stops first, then the page and the run go, and the shell last, since the run was
  // given a reference to it. After a skip these pointers are still null.
  void TearDown() override {
    if (engine_) {
      engine_->stop_session_any(StopReason::User);
      // The stop persistence takes the capture's files; here nothing else stops it.
      engine_->stop_engine_capture();
      engine_->shutdown();
    }
    engine_.reset();
    page_.reset();
    if (run_) run_->stop();
    run_.reset();
    shell_.reset();
    // previous_sink_ may be null because none was installed before; env_ then shows that SetUp got
    // past the skip and replaced it.
    if (previous_sink_ || env_) log::install_sink(previous_sink_, previous_level_);
  }

  // The messages of `engine:event` until one of `type` arrives (inclusive).
  std::vector<Json> events_until(const std::string& type) {
    // Reading consumes the messages, so a second call starts after the event that ended the first.
    std::vector<Json> out;
    for (;;) {
      Json message = page_->read();
      // Null means no more messages come; returning here ends a loop that would otherwise not
      // finish.
      if (message.is_null()) {
        ADD_FAILURE() << "the page stopped receiving before \"" << type << "\"";
        return out;
      }
      if (message.value("t", "") != "event") continue;
      out.push_back(message["payload"]);
      if (out.back().value("type", "") == type) return out;
    }
  }

  std::optional<PulseTestEnv> env_;
  shell::AssetTable assets_{std::span<const shell::AssetEntry>{}};
  std::shared_ptr<shell::testing::AddressSink> addresses_;
  std::shared_ptr<log::Sink> previous_sink_;
  log::Level previous_level_ = log::Level::Off;
  std::unique_ptr<shell::Shell> shell_;
  std::unique_ptr<shell::testing::LoopbackRun> run_;
  std::unique_ptr<shell::testing::PageClient> page_;
  Runtime runtime_{2, 2};
  std::unique_ptr<AppHandle> app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<session::SessionRegistry> session_ = std::make_shared<session::SessionRegistry>();
  std::shared_ptr<tray::TrayTracker> tracker_ = std::make_shared<tray::TrayTracker>();
  std::shared_ptr<testing::FakeRecordingControl> control_;
  std::shared_ptr<InProcessEngine> engine_;
};

TEST_F(LiveSessionEndToEnd, ARecordingStoresItsLinesAndThePageSeesTheSessionInOrder) {
  engine_ = create_engine(session_);
  register_engine(*app_, engine_);
  engine_->start(*app_, {});
  // The tracker's status gives the wait a limit of 60 s. Reading the page up to modelsReady also
  // removes the startup events, so the later list starts with those of the session.
  ASSERT_TRUE(tracker_->wait_engine_status(database::EngineStatus::Ready, 60s));
  ASSERT_EQ(events_until("modelsReady").back()["type"], "modelsReady");

  // The id m1 has to agree in this row, the starting slot and the start request; the segments are
  // then looked up by it.
  exec("INSERT INTO meeting (id, startedAt, state, title) VALUES ('m1', 1, 'starting', 'x')");
  {
    // The scope releases the session lock before start_session() is called.
    auto s = session_->lock_session();
    s->starting_slot =
        session::StartRequest{.kind = 0, .label = std::nullopt, .meeting_id = "m1", .source = ""};
  }
  auto started =
      engine_->start_session(SessionStartRequest{.session_id = "m1", .mic_device = std::nullopt});
  ASSERT_TRUE(started) << started.error().message;

  {
    // Speech for two seconds, then silence, so the voice gate ends the line.
    TonePlayer tone(env_->mic_feed_sink, 437.0, 2.0);
    // Covers the 2 s tone and about half a second after it, before the player is destroyed.
    std::this_thread::sleep_for(2500ms);
  }
  const auto stored = [&] { return rows("SELECT count(*) FROM segment WHERE meetingId = 'm1'"); };
  // Waits at most 200 times 50 ms, so 10 s, and goes on as soon as a line is stored. A timeout is
  // not reported here but caught by the check on stored() further down.
  for (int i = 0; i < 200 && stored() == "0"; ++i)
    std::this_thread::sleep_for(50ms);
  engine_->stop_session_any(StopReason::User);
  engine_->stop_engine_capture();

  const auto events = events_until("sessionStopped");
  std::vector<std::string> order;
  for (const auto& e : events) {
    const std::string type = e.value("type", "");
    if (type == "healthWarning" || type == "audioLevels") continue; // the capture's own
    if (type == "utterance") {
      const std::string kind = "utterance " + e.value("state", "");
      // Runs of the same state collapse into one: partial, partial, pending gives two entries.
      if (order.empty() || order.back() != kind) order.push_back(kind);
    } else if (type == "muteChanged") {
      order.push_back(type + " " + e.value("source", ""));
    } else {
      order.push_back(type);
    }
  }
  // Guards the fixed positions below: three leading events and the last one make four.
  ASSERT_GE(order.size(), 4u) << Json(order).dump();
  EXPECT_EQ(order[0], "muteChanged microphone");
  EXPECT_EQ(order[1], "muteChanged system");
  EXPECT_EQ(order[2], "sessionStarted");
  EXPECT_EQ(order.back(), "sessionStopped");
  // A set, because the check is that each state occurred, not in which order or how often.
  const std::set<std::string> seen(order.begin(), order.end());
  for (const char* state : {"utterance partial", "utterance pending", "utterance committed"})
    EXPECT_TRUE(seen.contains(state)) << state << " missing from " << Json(order).dump();

  ASSERT_NE(stored(), "0");
  // The comparisons come back as 1 when true. embeddingAmbiguous may be 0 or 1, so IN is used and
  // its column reads 1 either way.
  EXPECT_EQ(rows("SELECT source, startTime < endTime, createdAt > 0, manualAssignment, important,"
                 " redacted, embeddingAmbiguous IN (0, 1) FROM segment WHERE meetingId = 'm1'"
                 " LIMIT 1"),
            "microphone|1|1|0|0|0|1");
  // The row check above reads one segment; this one covers all segments of the meeting.
  EXPECT_EQ(rows("SELECT count(*) FROM segment WHERE meetingId = 'm1' AND trim(text) = ''"), "0");
}

} // namespace
} // namespace vorma::app::engine
