// The level meters of a recording: the RMS of the newest 33 ms of each lane
// (microphone after echo cancellation, system after its gain), measured on
// the echo-cancellation thread and published about fifteen times a second as
// the `engine:event` "audioLevels".
//
//   levels->set_mic(level_of(push_level_window(mic_window, frame)));
//   AudioLevelsTask task = audio_levels_task(app, levels);   // task.cancel() at stop
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "app/audio_capture/health_events.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
class Runtime;
} // namespace vorma::app

namespace vorma::app::audio_capture {

// Both published levels; the echo-cancellation thread stores, the task loads.
// A reader may see one updated before the other.
class AudioLevels {
public:
  void set_mic(float rms) { mic_rms_.store(rms, std::memory_order_relaxed); }
  void set_system(float rms) { system_rms_.store(rms, std::memory_order_relaxed); }
  float mic() const { return mic_rms_.load(std::memory_order_relaxed); }
  float system() const { return system_rms_.load(std::memory_order_relaxed); }

private:
  std::atomic<float> mic_rms_{0.0f};
  std::atomic<float> system_rms_{0.0f};
};

inline constexpr std::size_t kLevelWindowSamples = 528; // 33 ms at 16 kHz

// The newest samples of one lane, written circularly.
struct LevelWindow {
  std::array<float, kLevelWindowSamples> slots{};
  std::size_t next = 0;
  std::uint64_t seen = 0; // saturating
};

// Writes `frame` into the window; returns the window for chaining.
LevelWindow& push_level_window(LevelWindow& window, std::span<const float> frame);

// RMS of the samples seen, at most the newest 528; 0 before any sample.
float level_of(const LevelWindow& window);

// {"type":"audioLevels","micRms":...,"systemRms":...}.
OrderedJson audio_levels_payload(float mic_rms, float system_rms);

inline constexpr std::chrono::milliseconds kLevelsPeriod{67};

// The task's timer: a monotonic clock and a way to run a callback after a delay.
struct LevelsTimer {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds, std::function<void()>)> run_after;
};
// The runtime's timer (`Runtime::run_after` on the steady clock).
LevelsTimer runtime_timer(Runtime& runtime);

// The running publisher of one backend. Cancelled by `cancel` or at destruction;
// a tick already scheduled then does nothing.
class AudioLevelsTask {
public:
  AudioLevelsTask() = default;
  AudioLevelsTask(AudioLevelsTask&&) noexcept = default;
  AudioLevelsTask& operator=(AudioLevelsTask&& other) noexcept;
  AudioLevelsTask(const AudioLevelsTask&) = delete;
  AudioLevelsTask& operator=(const AudioLevelsTask&) = delete;
  ~AudioLevelsTask() { cancel(); }

  void cancel();
  bool running() const;

  struct State;

private:
  friend AudioLevelsTask start_audio_levels_task(std::shared_ptr<const AudioLevels>,
                                                 EngineEventEmitter, LevelsTimer);
  std::shared_ptr<State> state_;
};

// Publishes the levels now and then every 67 ms on the timer's clock until
// cancelled. A failed emit is logged at error and the next tick tries again.
AudioLevelsTask start_audio_levels_task(std::shared_ptr<const AudioLevels> levels,
                                        EngineEventEmitter emit, LevelsTimer timer);
// The same to every window of the application, on its runtime.
AudioLevelsTask audio_levels_task(AppHandle& app, std::shared_ptr<const AudioLevels> levels);

} // namespace vorma::app::audio_capture
