// A rig for the engine host's tests: a migrated library and settings in an
// application state over a fake shell, the fixture model packs installed
// under the download manager's catalogue folders, a manual timer for the
// engine's delays, recorded engine events, a recording control that stages
// and pins the meeting row at go-live, and a capture start that records what
// it was asked for. Loads run the real loader with draining fake workers.
//
//   class Sessions : public testing::EngineRig {};
//   TEST_F(Sessions, ...) { start_engine(); run_timers(); ASSERT_TRUE(wait_ready()); }
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/download/download_manager.h"
#include "app/engine/engine_neighbours.h"
#include "app/engine/in_process/in_process_engine.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/tray/tray_tracker.h"
#include "vorma-engine/models/testing/recording_loader_host.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::app::engine::testing {

namespace eng = vorma::engine;

// The event as the tests compare it: its type and the fields that matter.
inline std::string describe(const eng::EngineEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, eng::ModelsReady>)
          return "modelsReady";
        else if constexpr (std::is_same_v<T, eng::MuteChanged>)
          return "muteChanged " + e.source + (e.is_muted ? " muted" : " unmuted");
        else if constexpr (std::is_same_v<T, eng::SessionStarted>)
          return "sessionStarted " + e.session_id.value_or("-") + " " + e.meeting_id.value_or("-") +
                 (e.is_resume ? " resume" : "");
        else if constexpr (std::is_same_v<T, eng::SessionStopped>)
          return "sessionStopped " + e.meeting_id.value_or("-") + (e.discarded ? " discarded" : "");
        else if constexpr (std::is_same_v<T, eng::EngineError>) {
          const char* kinds[] = {"modelLoad", "capture", "recordingStart", "workerCrash"};
          return std::string("error ") + kinds[static_cast<int>(e.kind)] +
                 (e.fatal ? " fatal: " : ": ") + e.message;
        } else
          return "other";
      },
      event);
}

// Delayed tasks kept until the test runs them.
class ManualTimer {
public:
  DelayedRunner runner() {
    return [this](std::chrono::milliseconds delay, std::function<void()> task) {
      std::lock_guard lock(mutex_);
      pending_.push_back({delay, std::move(task)});
    };
  }
  std::vector<std::chrono::milliseconds> delays() const {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::milliseconds> out;
    for (const auto& p : pending_)
      out.push_back(p.first);
    return out;
  }
  // Runs the tasks pending now (not those they add); answers how many ran.
  std::size_t run_pending() {
    std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> due;
    {
      std::lock_guard lock(mutex_);
      due.swap(pending_);
    }
    for (auto& [delay, task] : due)
      task();
    return due.size();
  }

  void clear() {
    std::lock_guard lock(mutex_);
    pending_.clear();
  }

private:
  mutable std::mutex mutex_;
  std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> pending_;
};

// The recording control: a go-live pins the staged meeting's row as
// 'recording' and makes the session live (at offset 120 s for a resume); a
// stop ends the row and records the outcome.
class FakeRecordingControl final : public RecordingControl {
public:
  FakeRecordingControl(std::shared_ptr<session::SessionRegistry> session,
                       std::shared_ptr<database::DbPool> db)
      : session_(std::move(session)), db_(std::move(db)) {}

  bool fail_persist = false;
  bool resume = false;
  bool discard = false;
  bool in_flight = false;
  // Blocks `handle_session_stopped` until released (concurrent stops).
  bool hold_stop = false;

  std::optional<GoLiveRecord> persist_session_start(AppHandle&, bool, std::uint64_t) override {
    std::string meeting;
    {
      auto s = session_->lock_session();
      if (!s->starting_slot) return std::nullopt;
      meeting = s->starting_slot->meeting_id;
      s->meeting_id = meeting; // pinned before the commit can fail
      if (fail_persist) return std::nullopt;
      s->starting_slot.reset();
      ++s->generation;
      s->meeting_offset = resume ? 120.0 : 0.0;
    }
    exec("UPDATE meeting SET state = 'recording' WHERE id = '" + meeting + "'");
    record("persist " + meeting);
    return GoLiveRecord{meeting, 1000.0, false, resume};
  }
  bool handle_session_stopped(AppHandle&, std::optional<std::uint64_t> expected,
                              StopReason reason) override {
    record("stopped reason " + std::to_string(static_cast<int>(reason)));
    if (hold_stop) {
      std::unique_lock lock(mutex_);
      stop_entered_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return !hold_stop_now_; });
    }
    std::string meeting;
    {
      auto s = session_->lock_session();
      if (expected && *expected != s->generation) return false;
      if (!s->meeting_id) return false;
      meeting = *s->meeting_id;
      s->meeting_id.reset();
      s->last_stop = session::LastStop{discard ? session::LastStop::Outcome::Discarded
                                               : session::LastStop::Outcome::Kept,
                                       meeting};
    }
    exec("UPDATE meeting SET state = 'ended' WHERE id = '" + meeting + "'");
    return true;
  }
  void promote_parked_start(AppHandle&, session::TakenPending parked) override {
    record("promote " + session::pending_start_meeting_id(parked.start));
  }
  bool post_stop_in_flight(std::string_view) override { return in_flight; }
  void resume_after_post_stop(AppHandle&, session::TakenPending parked) override {
    record("resume after post-stop " + session::pending_start_meeting_id(parked.start));
  }
  void rescue_meeting(AppHandle&, std::string_view id) override {
    record("rescue " + std::string(id));
  }
  void start_mic_probe(AppHandle&) override { record("mic probe"); }
  void live_call_started(AppHandle&, std::string_view id) override {
    record("live call started " + std::string(id));
  }
  void live_call_stopped(AppHandle&, std::string_view id) override {
    record("live call stopped " + std::string(id));
  }
  void live_call_event(const eng::EngineEvent&, std::string_view) override {}

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void wait_stop_entered() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return stop_entered_; });
  }
  void release_stop() {
    std::lock_guard lock(mutex_);
    hold_stop_now_ = false;
    cv_.notify_all();
  }

private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  void exec(const std::string& sql) {
    if (auto writer = db_->lock_writer()) (void)writer->connection().execute(sql);
  }
  std::shared_ptr<session::SessionRegistry> session_;
  std::shared_ptr<database::DbPool> db_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_entered_ = false;
  bool hold_stop_now_ = true;
  std::vector<std::string> calls_;
};

// Copies the fixture pack of `kind` into its catalogue folder and marks it installed.
inline void install_fixture_pack(DownloadManager& downloads, ModelKind kind) {
  static const std::map<ModelKind, const char*> fixtures{
      {ModelKind::Vad, "vad"},          {ModelKind::Diarizer, "diarizer"},
      {ModelKind::Asr, "tdt"},          {ModelKind::AsrMultilingual, "tdt"},
      {ModelKind::Preview, "nemotron"}, {ModelKind::PreviewMultilingual, "nemotron_multilingual"},
      {ModelKind::Eou, "eou"},          {ModelKind::CtcVocab, "ctc"},
  };
  for (const ModelPack& pack : downloads.catalogue()) {
    if (pack.kind != kind) continue;
    const auto folder = downloads.models_root() / pack.id;
    std::filesystem::create_directories(folder.parent_path());
    if (auto fixture = fixtures.find(kind); fixture != fixtures.end())
      std::filesystem::copy(inference::testing::fixture_model(fixture->second), folder,
                            std::filesystem::copy_options::recursive |
                                std::filesystem::copy_options::overwrite_existing);
    std::lock_guard lock(downloads.state()->mutex);
    downloads.state()->value.models[kind].status = PackStatus::Complete;
  }
}

class EngineRig : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    commands::testing::LibraryCommandTest::SetUp();
    state_->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json",
                                                                 settings::default_settings());
    set_tier(settings::AsrModelVersion::V2);
    state_->session = session_;
    state_->downloads = build_download_manager(dir_.path() / "models");
    control_ = std::make_shared<FakeRecordingControl>(session_, pool_);
    app_.manage<RecordingControl>(control_);
    app_.manage(tracker_);
  }

  void TearDown() override {
    timer_.clear();
    engine_.reset();
    state_->downloads.reset(); // closes the models-ready broadcast: a waiter ends
    for (auto& t : blocking_)
      t.join();
  }

  void set_tier(settings::AsrModelVersion tier) {
    auto changed = state_->settings->update_settings(
        Json{{"asrModelVersion", std::string(settings::to_string(tier))}});
    ASSERT_TRUE(changed) << changed.error().message;
  }

  void install(ModelKind kind) { install_fixture_pack(*state_->downloads, kind); }
  void install_v2() {
    for (ModelKind kind : {ModelKind::Vad, ModelKind::Diarizer, ModelKind::Asr, ModelKind::Preview})
      install(kind);
  }
  void mark(ModelKind kind, PackStatus status) {
    std::lock_guard lock(state_->downloads->state()->mutex);
    state_->downloads->state()->value.models[kind].status = status;
  }

  EngineHooks hooks() {
    EngineHooks h;
    h.run_after = timer_.runner();
    h.run_blocking = [this](std::function<void()> task) {
      if (hold_blocking_) {
        held_blocking_.push_back(std::move(task));
        return;
      }
      blocking_.emplace_back(std::move(task));
    };
    h.load = [this](eng::LiveLoader& loader) {
      {
        std::unique_lock lock(gate_mutex_);
        ++loads_started_;
        gate_cv_.notify_all();
        gate_cv_.wait(lock, [&] { return !gate_closed_; });
      }
      eng::load_engine_models(loader);
    };
    h.loader_threads = workers_.threads();
    h.lock_models = [this] { return model_slot_.lock(); };
    h.live_host = [this](AppHandle&) { return live_host_; };
    h.emit = [this](AppHandle&, eng::EngineEvent event) {
      std::lock_guard lock(events_mutex_);
      events_.push_back(describe(event));
    };
    h.start_capture = [this](audio_capture::CaptureEngine&,
                             const audio_capture::CaptureStartOptions& options) -> Status {
      captures_.push_back(options);
      return {};
    };
    h.now = [] { return std::uint64_t{42}; };
    return h;
  }

  // Not registered on the handle: the handle would keep it past the rig's workers.
  void make_engine() { engine_ = create_engine(session_, hooks()); }
  // Starts a load whose packs are marked installed but missing on disk, and
  // waits for its failure.
  void fail_load() {
    for (ModelKind kind : {ModelKind::Vad, ModelKind::Diarizer, ModelKind::Asr, ModelKind::Preview})
      mark(kind, PackStatus::Complete);
    start_engine();
    timer_.run_pending();
    for (int i = 0; i < 3000 && count_events("error modelLoad") == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  void start_engine() {
    if (!engine_) make_engine();
    engine_->start(app_, {});
  }
  // Starts the engine with v2 installed and runs the first load to ready.
  void load_ready() {
    install_v2();
    start_engine();
    ASSERT_EQ(timer_.run_pending(), 1u);
    ASSERT_TRUE(wait_ready());
  }
  bool wait_ready() {
    return tracker_->wait_engine_status(database::EngineStatus::Ready, std::chrono::seconds(30));
  }
  // Waits until the timer holds `count` tasks (a loader thread adds them).
  bool wait_timers(std::size_t count) {
    for (int i = 0; i < 30000; ++i) {
      if (timer_.delays().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  int loads_started() {
    std::lock_guard lock(gate_mutex_);
    return loads_started_;
  }
  void close_gate() {
    std::lock_guard lock(gate_mutex_);
    gate_closed_ = true;
  }
  void open_gate() {
    std::lock_guard lock(gate_mutex_);
    gate_closed_ = false;
    gate_cv_.notify_all();
  }
  // Whether `count` loads have started within `limit` (a lost load fails the
  // test instead of hanging it).
  [[nodiscard]] bool
  wait_loads_started(int count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(gate_mutex_);
    return gate_cv_.wait_for(lock, limit, [&] { return loads_started_ >= count; });
  }

  std::vector<std::string> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }
  void clear_events() {
    std::lock_guard lock(events_mutex_);
    events_.clear();
  }
  std::size_t count_events(std::string_view prefix) {
    std::size_t n = 0;
    for (const auto& e : events())
      n += e.starts_with(prefix);
    return n;
  }

  // A staged start of a new meeting row in state 'starting'.
  void stage(const std::string& meeting_id) {
    exec("INSERT INTO meeting (id, startedAt, state, title) VALUES ('" + meeting_id +
         "', 1, 'starting', 'New recording')");
    auto s = session_->lock_session();
    s->starting_slot = session::StartRequest{
        .kind = 0, .label = std::nullopt, .meeting_id = meeting_id, .source = ""};
  }

  std::shared_ptr<session::SessionRegistry> session_ = std::make_shared<session::SessionRegistry>();
  std::shared_ptr<tray::TrayTracker> tracker_ = std::make_shared<tray::TrayTracker>();
  std::shared_ptr<FakeRecordingControl> control_;
  // The workers' and the slot's users end before them (declared later).
  eng::testing::FakeWorkerStarts workers_;
  eng::ModelSetSlot model_slot_;
  std::shared_ptr<eng::testing::RecordingHost> live_host_ =
      std::make_shared<eng::testing::RecordingHost>();
  ManualTimer timer_;
  std::vector<audio_capture::CaptureStartOptions> captures_;
  bool hold_blocking_ = false;
  std::vector<std::function<void()>> held_blocking_;
  std::vector<std::thread> blocking_;

  std::mutex gate_mutex_;
  std::condition_variable gate_cv_;
  bool gate_closed_ = false;
  int loads_started_ = 0;

  std::mutex events_mutex_;
  std::vector<std::string> events_;

  std::shared_ptr<InProcessEngine> engine_;
};

} // namespace vorma::app::engine::testing
