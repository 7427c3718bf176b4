// Records what a sink of the test PulseAudio daemon plays, through its
// monitor, as mono 32-bit floats, and measures a tone in it.
//
//   auto recording = SinkRecording::start(**audio, env->system_sink + ".monitor", 24000);
//   ASSERT_TRUE(recording) << recording.error().message;
//   (*recording)->wait_for((*recording)->size() + 12000);
//   double power = loudest_tone((*recording)->samples(), 0, 440.0, 24000).power;
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/audio_system.h"
#include "platform/audio/testing/pulse_test_env.h"

namespace vorma::audio::testing {

class SinkRecording {
public:
  static Result<std::unique_ptr<SinkRecording>> start(AudioSystem& system, std::string source,
                                                      std::uint32_t rate) {
    auto recording = std::unique_ptr<SinkRecording>(new SinkRecording);
    RecordRequest record;
    record.source_id = std::move(source);
    record.spec = {SampleFormat::F32, rate, 1};
    record.on_data = [self = recording.get()](const RecordPacket& packet) {
      if (packet.hole) return;
      const auto* values = reinterpret_cast<const float*>(packet.data);
      std::lock_guard lock(self->mutex_);
      self->samples_.insert(self->samples_.end(), values, values + packet.size / sizeof(float));
      self->arrived_.notify_all();
    };
    VORMA_ASSIGN_OR_RETURN(auto stream, system.open_record(std::move(record)));
    VORMA_TRY(stream->start());
    recording->stream_ = std::move(stream);
    return recording;
  }
  ~SinkRecording() { stop(); }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }
  // Waits (generously) until `count` samples are in; gives how many are.
  std::size_t wait_for(std::size_t count,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return samples_.size() >= count; });
    return samples_.size();
  }
  std::vector<float> samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  // Ends the recording; what it holds stays.
  void stop() { stream_.reset(); }

private:
  SinkRecording() = default;

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<float> samples_;
  std::unique_ptr<RecordStream> stream_;
};

struct ToneReading {
  double power = 0.0; // of `hz` in the loudest tenth of a second
  double other = 0.0; // of 1000 Hz in that same tenth, for comparison
};

// The tenth of a second from `from` on where `hz` is strongest.
inline ToneReading loudest_tone(std::span<const float> samples, std::size_t from, double hz,
                                std::uint32_t rate) {
  ToneReading best;
  const std::size_t window = rate / 10;
  for (std::size_t at = from; at + window <= samples.size(); at += window / 2) {
    const auto part = samples.subspan(at, window);
    const double power = tone_power(part, hz, rate);
    if (power > best.power) best = {power, tone_power(part, 1000.0, rate)};
  }
  return best;
}

} // namespace vorma::audio::testing
