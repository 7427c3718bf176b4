/*
 * Measures the RMS level of a lane over a circular window and publishes the microphone and system
 * levels at a steady pace. The measuring side stores into AudioLevels, and the publishing side
 * reads it on each tick, so the two share nothing but those atomics. Publishing is a chain of
 * one-shot timer callbacks: each tick emits, then schedules the next. The callbacks share
 * ownership of the task's state, so stopping sets a flag that the next tick sees, and nothing is
 * taken out of the timer.
 */
#include "app/audio_capture/levels.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "vorma-core/log.h"

namespace vorma::app::audio_capture {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio_capture::audio_levels";

// A float level as the JSON number of its shortest text (0.1, not 0.10000000149011612).
double json_number(float value) {
  // JSON has no NaN or infinity, so such a level is reported as 0.
  if (!std::isfinite(value)) return 0.0;
  const std::string text = fmt::format("{}", value);
  // from_chars leaves its output untouched on failure, so the plainly widened value is the
  // fallback.
  double number = value;
  // from_chars ignores the process locale (a decimal comma would break strtod).
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

} // namespace

LevelWindow& push_level_window(LevelWindow& w, std::span<const float> frame) {
  for (const float sample : frame) {
    w.slots[w.next] = sample;
    // A frame longer than the window overwrites its own oldest samples: 1000 samples into a new
    // window leave `next` at 472 and the last 528 in the slots.
    w.next = (w.next + 1) % kLevelWindowSamples;
  }
  // The sum is checked before adding, because a wrapped count would look small and make level_of
  // ignore filled slots. With `seen` 10 below the maximum, a frame of 160 exceeds the room and
  // pins it there.
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - w.seen;
  w.seen = frame.size() > room ? std::numeric_limits<std::uint64_t>::max() : w.seen + frame.size();
  return w;
}

float level_of(const LevelWindow& w) {
  if (w.seen == 0) return 0.0f;
  // Writing starts at slot 0, so until the window is full the first `seen` slots are the filled
  // ones. After 160 samples of 0.5 the sum is 40, and the root of 40/160 is 0.5. Once it is full,
  // the order of the slots doesn't matter to a sum.
  const std::size_t n =
      w.seen < kLevelWindowSamples ? static_cast<std::size_t>(w.seen) : kLevelWindowSamples;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i)
    sum += static_cast<double>(w.slots[i]) * w.slots[i];
  return static_cast<float>(std::sqrt(sum / static_cast<double>(n)));
}

OrderedJson audio_levels_payload(float mic_rms, float system_rms) {
  OrderedJson j = OrderedJson::object();
  j["type"] = "audioLevels";
  j["micRms"] = json_number(mic_rms);
  j["systemRms"] = json_number(system_rms);
  return j;
}

LevelsTimer runtime_timer(Runtime& runtime) {
  return {std::chrono::steady_clock::now,
          [&runtime](std::chrono::milliseconds delay, std::function<void()> task) {
            runtime.run_after(delay, std::move(task));
          }};
}

// Owned jointly by the task handle and the scheduled callback. After the start only ticks touch
// the other fields, while `cancelled` is atomic so that it can be set from another thread.
struct AudioLevelsTask::State {
  std::shared_ptr<const AudioLevels> levels;
  EngineEventEmitter emit;
  LevelsTimer timer;
  std::chrono::steady_clock::time_point deadline;
  std::atomic<bool> cancelled{false};
};

namespace {

void tick(const std::shared_ptr<AudioLevelsTask::State>& state) {
  // The flag is read only on entry. A cancel during a tick doesn't stop that tick's emit or its
  // scheduling; the following tick returns here and ends the chain.
  if (state->cancelled.load()) return;
  const auto payload = audio_levels_payload(state->levels->mic(), state->levels->system());
  if (auto sent = state->emit(payload); !sent)
    log::error(kTarget, "Failed to emit audio levels: {}", sent.error().message);

  // Ticks keep to a fixed grid from the start; a tick that ran more than a
  // whole period late starts a new grid rather than firing a burst.
  const auto now = state->timer.now();
  // A tick due at 67 ms that runs at 77 moves the deadline to 134 and waits 57. Run at 267
  // instead, 134 has already passed, so the deadline becomes 267 and the wait 0.
  state->deadline += kLevelsPeriod;
  if (state->deadline < now) state->deadline = now;
  const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(state->deadline - now);
  state->timer.run_after(delay, [state] { tick(state); });
}

} // namespace

AudioLevelsTask& AudioLevelsTask::operator=(AudioLevelsTask&& other) noexcept {
  if (this != &other) {
    // A plain move would drop the old state without setting its flag, and the old chain would keep
    // publishing because its callback holds its own reference.
    cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

void AudioLevelsTask::cancel() {
  if (state_) state_->cancelled.store(true);
  state_.reset();
}

bool AudioLevelsTask::running() const { return state_ && !state_->cancelled.load(); }

AudioLevelsTask start_audio_levels_task(std::shared_ptr<const AudioLevels> levels,
                                        EngineEventEmitter emit, LevelsTimer timer) {
  auto state = std::make_shared<AudioLevelsTask::State>();
  state->levels = std::move(levels);
  state->emit = std::move(emit);
  state->timer = std::move(timer);
  state->deadline = state->timer.now();
  AudioLevelsTask task;
  // The handle gets a copy of the pointer, since the first callback needs one as well.
  task.state_ = state;
  // The first tick is immediate.
  state->timer.run_after(std::chrono::milliseconds(0), [state] { tick(state); });
  return task;
}

AudioLevelsTask audio_levels_task(AppHandle& app, std::shared_ptr<const AudioLevels> levels) {
  return start_audio_levels_task(std::move(levels), engine_event_emitter(app),
                                 runtime_timer(app.runtime()));
}

} // namespace vorma::app::audio_capture
