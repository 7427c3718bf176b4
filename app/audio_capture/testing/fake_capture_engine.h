// Test doubles of the capture session's roles: a lane sink that records what
// reaches each lane, a mute gate, a dictation tap, an MP3 writer and a capture
// host with an in-memory event list and a timer that runs nothing by itself.
//
//   auto host = std::make_shared<FakeCaptureHost>(audio, temp_dir);
//   auto sink = std::make_shared<FakeLaneSink>();
//   engine.lanes = {sink, gate, tap};
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/audio_capture/capture_engine.h"

namespace vorma::app::audio_capture::testing {

struct LaneBlock {
  Lane lane;
  std::vector<float> samples;
  std::uint64_t frame_time;
};

// Records blocks per call; fails once `fail_after` blocks were taken, when set.
class FakeLaneSink final : public LaneSink {
public:
  Status push_lane_audio(Lane lane, std::span<const float> samples,
                         std::uint64_t frame_time) override {
    std::lock_guard lock(mutex);
    calls.fetch_add(1);
    if (fail_after && blocks.size() >= *fail_after) return fail("lane closed");
    blocks.push_back({lane, {samples.begin(), samples.end()}, frame_time});
    cv.notify_all();
    return {};
  }
  std::vector<LaneBlock> lane(Lane which) {
    std::lock_guard lock(mutex);
    std::vector<LaneBlock> out;
    for (const auto& b : blocks)
      if (b.lane == which) out.push_back(b);
    return out;
  }
  // Waits until `lane` has at least `count` blocks or `timeout` passed.
  bool wait_for_blocks(Lane which, std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, timeout, [&] {
      std::size_t n = 0;
      for (const auto& b : blocks)
        n += b.lane == which;
      return n >= count;
    });
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<LaneBlock> blocks;
  std::optional<std::size_t> fail_after;
  std::atomic<std::size_t> calls{0}; // every push, failed ones too
};

// Muted lanes from a frame time on.
class FakeMuteGate final : public MuteGate {
public:
  bool is_lane_muted(Lane lane, std::uint64_t frame_time) const override {
    std::lock_guard lock(mutex);
    const auto& from = lane == Lane::Mic ? mic_muted_from : system_muted_from;
    return from && frame_time >= *from;
  }
  void mute(Lane lane, std::uint64_t from_frame_time) {
    std::lock_guard lock(mutex);
    (lane == Lane::Mic ? mic_muted_from : system_muted_from) = from_frame_time;
  }
  mutable std::mutex mutex;
  std::optional<std::uint64_t> mic_muted_from;
  std::optional<std::uint64_t> system_muted_from;
};

class FakeDictationTap final : public DictationTap {
public:
  void dictation_tap_loop(std::span<const float> samples) override {
    std::lock_guard lock(mutex);
    blocks.emplace_back(samples.begin(), samples.end());
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return blocks.size();
  }
  std::mutex mutex;
  std::vector<std::vector<float>> blocks;
};

class FakeMp3Writer final : public Mp3Writer {
public:
  void write_mp3_lane(Lane lane, std::span<const float> samples,
                      std::uint64_t frame_time) override {
    std::lock_guard lock(mutex);
    blocks.push_back({lane, {samples.begin(), samples.end()}, frame_time});
  }
  bool running() const override { return !finished.load(); }
  std::optional<std::future<void>> request_flush(std::uint64_t target_sample,
                                                 std::chrono::milliseconds) override {
    std::lock_guard lock(mutex);
    flushes.push_back(target_sample);
    if (refuse_flush) return std::nullopt;
    std::promise<void> done;
    done.set_value();
    return done.get_future();
  }
  void finish() override {
    if (!finished.exchange(true)) finish_calls.fetch_add(1);
  }
  std::vector<LaneBlock> lane(Lane which) {
    std::lock_guard lock(mutex);
    std::vector<LaneBlock> out;
    for (const auto& b : blocks)
      if (b.lane == which) out.push_back(b);
    return out;
  }
  std::mutex mutex;
  std::vector<LaneBlock> blocks;
  std::vector<std::uint64_t> flushes;
  bool refuse_flush = false;
  std::atomic<bool> finished{false};
  std::atomic<int> finish_calls{0};
};

// A host over a given sound server and audio folder. Events are kept in order;
// timer callbacks are kept, not run.
class FakeCaptureHost final : public CaptureHost {
public:
  FakeCaptureHost(std::shared_ptr<vorma::audio::AudioSystem> audio,
                  std::optional<std::filesystem::path> audio_dir)
      : audio_(std::move(audio)), audio_dir_(std::move(audio_dir)) {}

  EngineEventEmitter event_emitter() override {
    return [this](const OrderedJson& payload) -> Status {
      std::lock_guard lock(mutex);
      events.push_back(payload);
      return {};
    };
  }
  std::optional<std::filesystem::path> audio_dir() override { return audio_dir_; }
  Result<std::shared_ptr<vorma::audio::AudioSystem>> audio_system() override {
    if (!audio_) return fail("no sound server");
    return audio_;
  }
  EchoCancellerFactory echo_canceller() override {
    return canceller ? canceller : EchoCancellerFactory(new_echo_canceller);
  }
  AudioLevelsTask start_levels_task(std::shared_ptr<const AudioLevels>) override {
    levels_tasks.fetch_add(1);
    return {};
  }
  LevelsTimer timer() override {
    return {std::chrono::steady_clock::now,
            [this](std::chrono::milliseconds, std::function<void()> task) {
              std::lock_guard lock(mutex);
              timer_tasks.push_back(std::move(task));
            }};
  }
  std::function<void(bool)> output_changed_hook() override {
    return [this](bool on_saved) {
      std::lock_guard lock(mutex);
      hook_calls.push_back(on_saved);
    };
  }
  void refresh_session_status() override { status_refreshes.fetch_add(1); }

  // Payloads of one type ("healthWarning", "error"), optionally of one kind.
  std::vector<OrderedJson> events_of(std::string_view type, std::string_view kind = {}) {
    std::lock_guard lock(mutex);
    std::vector<OrderedJson> out;
    for (const auto& e : events)
      if (e.value("type", "") == type && (kind.empty() || e.value("kind", "") == kind))
        out.push_back(e);
    return out;
  }

  std::mutex mutex;
  std::vector<OrderedJson> events;
  std::vector<std::function<void()>> timer_tasks;
  std::vector<bool> hook_calls;
  std::atomic<int> levels_tasks{0};
  std::atomic<int> status_refreshes{0};
  EchoCancellerFactory canceller; // empty: the real canceller
  std::shared_ptr<vorma::audio::AudioSystem> audio_;
  std::optional<std::filesystem::path> audio_dir_;
};

} // namespace vorma::app::audio_capture::testing
