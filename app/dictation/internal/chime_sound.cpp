/*
 * Synthesises a chime as two sine notes back to back and plays it while the caller waits. Playing
 * opens a stream on the default device, queues the samples, then polls the player until its queue
 * is empty. The stream's error callback and the polling loop share an atomic flag, so a failure
 * ends the wait early. The number of pauses is bounded, so a queue that never empties cannot hold
 * the caller forever.
 */
#include "app/dictation/internal/chime_sound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <span>

namespace vorma::app::dictation::internal {

namespace {

constexpr double kNoteSeconds = 0.075;
constexpr double kFadeSeconds = 0.012;
constexpr float kAmplitude = 0.25f;
constexpr float kVolume = 1.0f;
constexpr std::chrono::milliseconds kPause{20};
// Pauses beyond the sound's own length before giving up on hearing its end.
constexpr int kSparePauses = 25;

void append_note(std::vector<float>& out, double hz) {
  const auto frames = static_cast<std::size_t>(kNoteSeconds * kChimeRate);
  const auto fade = static_cast<std::size_t>(kFadeSeconds * kChimeRate);
  for (std::size_t i = 0; i < frames; ++i) {
    // Distance to the nearer end of the note. A note has 3600 frames and a fade of 576, so frame
    // 288 plays at half strength, and frames 0 and 3599 are silent, which lets the notes join
    // without a jump.
    const std::size_t edge = std::min(i, frames - 1 - i);
    const float envelope = edge < fade ? static_cast<float>(edge) / static_cast<float>(fade) : 1.0f;
    const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / kChimeRate;
    out.push_back(kAmplitude * envelope * static_cast<float>(std::sin(phase)));
  }
}

class SampleSound final : public audio_playback::Sound {
public:
  explicit SampleSound(std::vector<float> samples) : samples_(std::move(samples)) {}
  std::uint32_t sample_rate() const override { return kChimeRate; }
  std::uint16_t channels() const override { return 1; }
  std::size_t read(std::span<float> interleaved) override {
    // One channel, so a sample is a frame. `next_` never passes the end, so the subtraction cannot
    // wrap, and a finished sound returns 0.
    const std::size_t frames = std::min(interleaved.size(), samples_.size() - next_);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(next_), frames, interleaved.begin());
    next_ += frames;
    return frames;
  }

private:
  std::vector<float> samples_;
  std::size_t next_ = 0;
};

} // namespace

std::vector<float> chime_samples(Chime chime) {
  std::vector<float> out;
  const bool start = chime == Chime::Start;
  append_note(out, start ? 660.0 : 880.0);
  append_note(out, start ? 880.0 : 660.0);
  return out;
}

Status play_chime(audio_playback::OutputLayer& layer, Chime chime, Sleeper& sleeper) {
  VORMA_ASSIGN_OR_RETURN(auto device, layer.default_device());
  if (!device) return fail("no audio output device");
  // Shared ownership keeps the flag valid for as long as the stream's callback exists, even past
  // this function.
  auto failed = std::make_shared<std::atomic<bool>>(false);
  VORMA_ASSIGN_OR_RETURN(
      auto sink, layer.open_stream(*device, [failed](const std::string&) { *failed = true; }));
  auto player = sink->connect_player(kVolume);
  std::vector<float> samples = chime_samples(chime);
  // Must be worked out before the samples are moved into the sound below.
  const auto length_ms = static_cast<int>(samples.size() * 1000 / kChimeRate);
  player->append(std::make_unique<SampleSound>(std::move(samples)));
  player->resume();
  // Two notes are 7200 samples or 150 ms, giving 7 pauses plus 25 spare: 32 pauses, about 640 ms
  // at most.
  const int pauses = length_ms / static_cast<int>(kPause.count()) + kSparePauses;
  for (int i = 0; i < pauses && player->queued() > 0 && !*failed; ++i)
    sleeper.sleep_for(kPause);
  return {};
}

} // namespace vorma::app::dictation::internal
