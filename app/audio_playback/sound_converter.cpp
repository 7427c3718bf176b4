#include "app/audio_playback/sound_converter.h"

#include <algorithm>
#include <cmath>

#include <soxr.h>

#include "vorma-core/log.h"

namespace vorma::app::audio_playback {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio_playback";
// Frames read from the sound at a time: about 20 ms at 48 kHz, 64 ms at 16 kHz.
constexpr std::size_t kBlockFrames = 1024;
// Converted samples already read are dropped from the front past this many.
constexpr std::size_t kCompactAfter = 8192;

} // namespace

void SoundConverter::Free::operator()(soxr* handle) const { soxr_delete(handle); }

SoundConverter::~SoundConverter() = default;

Result<std::unique_ptr<SoundConverter>> SoundConverter::create(std::unique_ptr<Sound> sound,
                                                               std::uint32_t device_rate,
                                                               std::uint16_t device_channels) {
  if (!sound) return fail("no sound to play");
  const std::uint32_t rate = sound->sample_rate();
  const std::uint16_t channels = sound->channels();
  if (rate == 0 || channels == 0)
    return fail("a sound of {} Hz and {} channels cannot be played", rate, channels);
  if (device_rate == 0 || device_channels == 0)
    return fail("an output of {} Hz and {} channels cannot play", device_rate, device_channels);

  std::unique_ptr<SoundConverter> c(new SoundConverter());
  c->in_channels_ = channels;
  c->out_channels_ = device_channels;
  // Equal counts pass through; otherwise the mean of the sound's channels
  // (mono as it is) goes to every device channel, so only one is resampled.
  c->mid_channels_ = channels == device_channels ? channels : 1;
  if (rate != device_rate) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_t handle =
        soxr_create(rate, device_rate, c->mid_channels_, &error, &io, &quality, &runtime);
    if (error || !handle) {
      if (handle) soxr_delete(handle);
      return fail("Failed to build the playback resampler: {}", soxr_strerror(error));
    }
    c->resampler_.reset(handle);
    // The facility filters in its own blocks and may hand back a little more
    // than one block's share at a time.
    const auto share =
        static_cast<std::size_t>(std::ceil(kBlockFrames * static_cast<double>(device_rate) / rate));
    c->resampled_.resize((share * 2 + 64) * c->mid_channels_);
  }
  c->sound_ = std::move(sound);
  c->block_.resize(kBlockFrames * channels);
  if (c->mid_channels_ != channels) c->mid_.resize(kBlockFrames);
  return c;
}

std::size_t SoundConverter::read(std::span<float> interleaved) {
  const std::size_t wanted = interleaved.size() / out_channels_;
  std::size_t written = 0;
  while (written < wanted) {
    if (taken_ == ready_.size()) {
      if (sound_ended_) break;
      convert_block();
      continue;
    }
    const std::size_t frames = std::min(wanted - written, (ready_.size() - taken_) / out_channels_);
    std::copy_n(ready_.begin() + static_cast<std::ptrdiff_t>(taken_), frames * out_channels_,
                interleaved.begin() + static_cast<std::ptrdiff_t>(written * out_channels_));
    taken_ += frames * out_channels_;
    written += frames;
  }
  return written;
}

void SoundConverter::read_ahead() {
  if (taken_ == ready_.size() && !sound_ended_) convert_block();
}

void SoundConverter::convert_block() {
  if (sound_ended_) return;
  const std::size_t frames = std::min(sound_->read(block_), kBlockFrames);
  if (frames == 0) {
    // Ended: what the resampler still holds comes out now.
    sound_ended_ = true;
    sound_.reset();
    if (!resampler_) return;
    const std::size_t capacity = resampled_.size() / mid_channels_;
    for (;;) {
      std::size_t out = 0;
      soxr_error_t error =
          soxr_process(resampler_.get(), nullptr, 0, nullptr, resampled_.data(), capacity, &out);
      if (error || out == 0) break;
      spread({resampled_.data(), out * mid_channels_});
    }
    return;
  }

  const float* source = block_.data();
  if (mid_channels_ != in_channels_) {
    for (std::size_t f = 0; f < frames; ++f) {
      float sum = 0.0f;
      for (std::uint16_t ch = 0; ch < in_channels_; ++ch)
        sum += block_[f * in_channels_ + ch];
      mid_[f] = sum / static_cast<float>(in_channels_);
    }
    source = mid_.data();
  }
  if (!resampler_) {
    spread({source, frames * mid_channels_});
    return;
  }
  const std::size_t capacity = resampled_.size() / mid_channels_;
  std::size_t used_total = 0;
  for (;;) {
    std::size_t used = 0;
    std::size_t out = 0;
    soxr_error_t error =
        soxr_process(resampler_.get(), source + used_total * mid_channels_, frames - used_total,
                     &used, resampled_.data(), capacity, &out);
    if (error) {
      // Nothing sensible follows a broken filter: the sound ends here.
      log::warn(kTarget, "audio_playback: resampling failed; ending the sound error={}",
                soxr_strerror(error));
      sound_ended_ = true;
      sound_.reset();
      return;
    }
    spread({resampled_.data(), out * mid_channels_});
    used_total += used;
    // Done once the block is in and the output did not fill up.
    if (used_total >= frames && out < capacity) break;
    if (used == 0 && out == 0) break;
  }
}

void SoundConverter::spread(std::span<const float> frames) {
  if (taken_ == ready_.size()) {
    ready_.clear();
    taken_ = 0;
  } else if (taken_ > kCompactAfter) {
    ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(taken_));
    taken_ = 0;
  }
  if (mid_channels_ == out_channels_) {
    ready_.insert(ready_.end(), frames.begin(), frames.end());
    return;
  }
  for (float sample : frames)
    ready_.insert(ready_.end(), out_channels_, sample);
}

} // namespace vorma::app::audio_playback
