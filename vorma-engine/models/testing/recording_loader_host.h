// The application side of the live loader for tests: answers from a script
// and records, in order, every step the loader hands over; plus a stepping
// clock and worker starts that run small draining threads and can be told to
// fail.
//
//   RecordingLoaderHost host;
//   host.installed = packs;
//   LiveLoader loader{.host = host, .metrics = metrics, .clock = clock, .threads =
//   workers.threads()}; load_engine_models(loader); EXPECT_EQ(host.calls_now(),
//   (std::vector<std::string>{"status 1", ...}));
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-engine/lane/testing/recording_host.h"
#include "vorma-engine/models/live_loader.h"

namespace vorma::engine::testing {

class RecordingLoaderHost final : public LoaderHost {
public:
  // --- the script
  bool state = true;
  // `asrModelVersion`, read once per read; the last one stays.
  std::deque<std::string> versions{"v2"};
  inference::ModelPaths installed;
  std::uint64_t uptime = 3'600'000;
  std::optional<std::uint64_t> launch;
  std::uint64_t free_bytes = 8ull << 30;
  std::uint8_t status = 0;
  bool packs_ready = true;
  bool deferred_reload = false;
  bool pending_start = false;
  std::shared_ptr<RecordingHost> engine_host = std::make_shared<RecordingHost>();
  // The driver's body; unset, it ignores every command until the channel closes.
  std::function<void(channel::Receiver<DictationCommandPtr>&, DictationModels&)> driver_body;

  bool state_present() override { return state; }
  std::string asr_model_version() override {
    std::lock_guard lock(mutex_);
    auto version = versions.front();
    if (versions.size() > 1) versions.pop_front();
    return version;
  }
  inference::ModelPaths installed_model_paths() override { return installed; }
  std::uint64_t uptime_ms() override { return uptime; }
  std::optional<std::uint64_t> previous_launch() override { return launch; }
  std::uint64_t free_memory_bytes() override { return free_bytes; }
  std::uint8_t engine_status() override { return status; }
  void set_engine_status_flag(std::uint8_t next) override {
    status = next;
    record("status " + std::to_string(next));
  }
  void finalize_restarting_meeting(std::string_view failure) override {
    record("finalize " + std::string(failure));
  }
  void lower_load_flag() override { record("lower_load_flag"); }
  void install_pipeline(LoadedPipeline next) override {
    record("install_pipeline");
    pipeline.reset(); // the old workers end before the new set is kept
    pipeline.emplace(std::move(next));
  }
  std::shared_ptr<TentativeHost> live_engine_host() override { return engine_host; }
  void emit_engine_event(EngineEvent event) override {
    record(std::holds_alternative<ModelsReady>(event) ? "emit modelsReady" : "emit other");
    events.push_back(std::move(event));
  }
  bool models_ready_for_variant(std::string_view tier) override {
    record("models_ready_for_variant " + std::string(tier));
    return packs_ready;
  }
  bool perform_deferred_engine_reload() override {
    record("perform_deferred_engine_reload");
    return deferred_reload;
  }
  void restart_engine_or_defer() override { record("restart_engine_or_defer"); }
  void notify_engine_ready() override { record("notify_engine_ready"); }
  bool start_pending_recording() override {
    record("start_pending_recording");
    return pending_start;
  }
  void start_mic_monitor_probe() override { record("start_mic_monitor_probe"); }
  void run_dictation_driver(channel::Receiver<DictationCommandPtr> commands,
                            DictationModels models) override {
    {
      std::lock_guard lock(mutex_);
      driver_tiers.push_back(models.tier);
    }
    if (driver_body)
      driver_body(commands, models);
    else
      ignore_dictation_commands(commands);
  }
  void install_dictation_driver(DictationDriver next) override {
    record("install_dictation_driver");
    driver = std::move(next);
  }
  void ensure_dictation_window() override { record("ensure_dictation_window"); }

  std::vector<std::string> calls_now() const {
    std::lock_guard lock(mutex_);
    return calls;
  }
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls.clear();
  }

  std::vector<std::string> calls;
  std::vector<EngineEvent> events;
  std::vector<inference::AsrVariant> driver_tiers; // written by the driver threads
  // Declared last, so they end first: their threads call this host.
  std::optional<LoadedPipeline> pipeline;
  std::optional<DictationDriver> driver;

private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
};

// A monotonic clock that moves one second on every read, and a fixed wall clock.
class SteppingClock final : public LoaderClock {
public:
  std::chrono::steady_clock::time_point now() override {
    return std::chrono::steady_clock::time_point{} + std::chrono::seconds(++reads_);
  }
  std::uint64_t unix_time_seconds() override { return unix_now; }

  std::uint64_t unix_now = 1'700'000'000;

private:
  std::atomic<std::int64_t> reads_{0};
};

// Thread starts whose workers only drain their channels, in the order the
// loader asks for them: 0 the dictation driver, 1 and 2 the mic and system
// commit workers, 3 and 4 the mic and system inference workers.
class FakeWorkerStarts {
public:
  struct Given {
    std::string what;
    SharedFlag asr_degraded;
    SharedFlag degrade_toast_shown;
    bool nemotron = false; // commit workers
    bool preview = false;  // inference workers
  };

  // The start with this index fails; -1: none does.
  int fail_at = -1;

  LoaderThreads threads() {
    LoaderThreads t;
    t.spawn = [this](std::string name, std::function<void()> body) -> Result<NamedThread> {
      if (!admit(name)) return fail("no threads left");
      return NamedThread::spawn(std::move(name), [this, body = std::move(body)] {
        body();
        --alive;
      });
    };
    t.commit_worker = [this](CommitModels models, Lane lane, std::shared_ptr<TentativeHost>,
                             std::shared_ptr<metrics::SessionMetrics>) -> Result<CommitWorker> {
      const std::string what = lane == 0 ? "mic commit" : "sys commit";
      if (!admit(what)) return fail("no threads left");
      note({what, models.asr_degraded, models.degrade_toast_shown, models.nemotron.has_value()});
      auto [tx, rx] = channel::make_bounded<QueuedCommit>(kCommitChannelCapacity);
      auto inbox = std::make_shared<channel::Receiver<QueuedCommit>>(std::move(rx));
      VORMA_ASSIGN_OR_RETURN(auto thread, WorkerThread::spawn(what, [this, inbox](WorkerOutcome&) {
                               while (inbox->recv()) {
                               }
                               --alive;
                             }));
      return CommitWorker{std::move(tx), std::move(thread)};
    };
    t.inference_worker = [this](Pipeline pipeline, Lane lane, std::shared_ptr<TentativeHost>,
                                std::shared_ptr<metrics::SessionMetrics>,
                                channel::Sender<QueuedCommit> commit,
                                InferenceWorkerOptions options) -> Result<InferenceWorker> {
      const std::string what = lane == 0 ? "mic inference" : "sys inference";
      if (!admit(what)) return fail("no threads left");
      note({what, options.asr_degraded, nullptr, false, pipeline.preview.has_value()});
      auto [tx, rx] = channel::make_bounded<LaneMessage>(kLaneChannelCapacity);
      auto inbox = std::make_shared<channel::Receiver<LaneMessage>>(std::move(rx));
      // The worker keeps its commit sender until it ends, as the real one does.
      auto held = std::make_shared<channel::Sender<QueuedCommit>>(std::move(commit));
      VORMA_ASSIGN_OR_RETURN(auto thread,
                             WorkerThread::spawn(what, [this, inbox, held](WorkerOutcome&) mutable {
                               while (inbox->recv()) {
                               }
                               held.reset();
                               --alive;
                             }));
      return InferenceWorker{std::move(tx), std::move(thread)};
    };
    return t;
  }

  std::vector<Given> given_now() const {
    std::lock_guard lock(mutex_);
    return given;
  }
  std::vector<std::string> order_now() const {
    std::lock_guard lock(mutex_);
    return order;
  }

  // Threads started and not yet ended.
  std::atomic<int> alive{0};

private:
  bool admit(const std::string& what) {
    std::lock_guard lock(mutex_);
    if (static_cast<int>(order.size()) == fail_at) {
      fail_at = -1; // once
      order.push_back(what + " (failed)");
      return false;
    }
    order.push_back(what);
    ++alive;
    return true;
  }
  void note(Given g) {
    std::lock_guard lock(mutex_);
    given.push_back(std::move(g));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> order;
  std::vector<Given> given;
};

} // namespace vorma::engine::testing
