// The sound end of the assistant's voice: one output per utterance on the
// default audio device, fed blocks of mono float samples, pacing the producer
// at most 240 ms ahead of what plays, telling how much the listener has
// really heard, and stopping at once when asked.
//
//   auto output = opener(synthesizer.sample_rate(), cancel);   // or the "no device" refusal
//   output->say_text(block, /*finish=*/false);                   // paces the caller
//   output->say_text({}, /*finish=*/true);                       // plays out what it holds
//   auto [heard, played] = output->heard();
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

#include "vorma-core/error.h"

namespace vorma::audio {
class AudioSystem;
}

namespace vorma::app::agent_window {

inline constexpr std::string_view kNoSampleRate = "the renderer declared no sample rate";

// One thread speaks through an output (say_text and stop); heard and
// is_stopped may be asked from any thread.
class VoiceOutput {
public:
  virtual ~VoiceOutput() = default;
  // finish false: queues the samples and paces the caller (an empty block
  // does nothing). finish true: closes the queue and waits until what was
  // queued has played (bounded by its length plus 240 ms), then for the
  // device's own buffer. False once finished or stopped, or when the device
  // side is gone.
  virtual bool say_text(std::span<const float> samples, bool finish) = 0;
  // Ends the utterance now: sound ceases, what is queued is dropped and the
  // stop flag is raised.
  virtual void stop() = 0;
  // The stop flag the output was opened with.
  virtual bool is_stopped() const = 0;
  // (heard, played): samples the device took, less what its buffer still holds.
  virtual std::pair<std::uint64_t, std::uint64_t> heard() const = 0;
};

// Opens an output for one utterance at a sample rate with the utterance's
// stop flag; the audio layer's error text when the device does not open.
using VoiceOpener = std::function<Result<std::unique_ptr<VoiceOutput>>(
    std::uint32_t sample_rate, std::shared_ptr<std::atomic<bool>> stop)>;

// The monotonic clock an output paces by and the sleep it waits with.
struct VoiceClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::microseconds)> sleep;
};

// The steady clock and a real sleep.
VoiceClock real_voice_clock();

// The opener over the sound server's default output (a mono float stream).
VoiceOpener default_output_opener(std::shared_ptr<audio::AudioSystem> audio);
// The same, pacing by `clock`: tests pass one that only records the sleeps.
VoiceOpener default_output_opener(std::shared_ptr<audio::AudioSystem> audio, VoiceClock clock);

// Whether a meeting's recogniser would hear the loudspeakers now. Until a
// check is installed the answer is yes: the voice does not speak unchecked.
class HeardCheck {
public:
  void set(std::function<bool()> check);
  bool recogniser_would_hear() const;

private:
  mutable std::mutex mutex_;
  std::function<bool()> check_;
};

} // namespace vorma::app::agent_window
