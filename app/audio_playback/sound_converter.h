// A Sound in the output device's format: its frames resampled to the device's
// rate and spread over the device's channels, pulled as the mixer needs them.
//
//   auto converted = SoundConverter::create(std::move(sound), 48000, 2);
//   std::size_t frames = (*converted)->read(device_frames); // fewer only at the end
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "app/audio_playback/output.h"
#include "vorma-core/error.h"

struct soxr; // the resampling facility's handle, opaque here

namespace vorma::app::audio_playback {

class SoundConverter {
public:
  ~SoundConverter();
  SoundConverter(const SoundConverter&) = delete;
  SoundConverter& operator=(const SoundConverter&) = delete;

  // Fails when the sound's rate or channel count is 0, or the resampler
  // cannot be built.
  static Result<std::unique_ptr<SoundConverter>>
  create(std::unique_ptr<Sound> sound, std::uint32_t device_rate, std::uint16_t device_channels);

  // Fills `interleaved` (device frames) and answers the frames written: all
  // of them unless the sound ends, after which it answers 0.
  std::size_t read(std::span<float> interleaved);
  // Reads the sound once ahead when nothing is converted yet, so that a sound
  // without frames shows as ended before it is played.
  void read_ahead();
  // The sound has ended and every converted frame was read.
  bool ended() const { return sound_ended_ && ready_.size() == taken_; }

private:
  SoundConverter() = default;
  // Reads one block of the sound and converts it onto `ready_`.
  void convert_block();
  void spread(std::span<const float> frames);

  struct Free {
    void operator()(soxr* handle) const;
  };
  std::unique_ptr<Sound> sound_;
  std::unique_ptr<soxr, Free> resampler_; // none when the rates are equal
  std::uint16_t in_channels_ = 1;
  std::uint16_t mid_channels_ = 1; // what is resampled: the sound's or one mean channel
  std::uint16_t out_channels_ = 1;
  bool sound_ended_ = false;
  std::vector<float> block_;     // one block as read
  std::vector<float> mid_;       // after the channel mean
  std::vector<float> resampled_; // after resampling
  std::vector<float> ready_;     // device samples not yet read, from `taken_` on
  std::size_t taken_ = 0;
};

} // namespace vorma::app::audio_playback
