/*
 * Evens out incoming audio of varying block sizes into reads of a chosen maximum, keeping any
 * surplus in `held_` in its original order. Both sources drain their stream into that buffer first
 * and serve from its front. Call drain_rest() before close(), since closing the tap drops the
 * blocks still queued in it.
 */
#include "app/dictation/internal/audio_source.h"

#include <algorithm>

namespace vorma::app::dictation::internal {

namespace {

// Moves up to `max` samples from the front of `held` into `out`.
void take_front(std::vector<float>& held, std::vector<float>& out, std::size_t max) {
  const std::size_t n = std::min(max, held.size());
  out.assign(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(n));
  held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(n));
}

} // namespace

void TapAudioSource::read(std::vector<float>& out, std::size_t max) {
  // Takes whole blocks without waiting and stops once enough is held. With `max` 1024 and blocks
  // of 480, three blocks make 1440 samples; 1024 go out and 416 stay for the next read.
  if (hold_)
    while (held_.size() < max) {
      auto block = hold_->tap.try_recv();
      if (!block) break;
      held_.insert(held_.end(), block->begin(), block->end());
    }
  take_front(held_, out, max);
}

bool TapAudioSource::stream_ended() {
  // A disconnected tap stays disconnected, so the flag keeps the same end from being reported on
  // every call.
  if (!hold_ || end_reported_ || !hold_->tap.disconnected()) return false;
  end_reported_ = true;
  return true;
}

void TapAudioSource::drain_rest(std::vector<float>& out) {
  if (hold_)
    while (auto block = hold_->tap.try_recv())
      held_.insert(held_.end(), block->begin(), block->end());
  out.insert(out.end(), held_.begin(), held_.end());
  held_.clear();
}

// Dropping the hold gives the meeting's lane back.
void TapAudioSource::close() { hold_.reset(); }

void MicAudioSource::read(std::vector<float>& out, std::size_t max) {
  if (held_.size() < max) audio_capture::mic_asr_drain(ear_.capture, held_);
  take_front(held_, out, max);
  // Counts samples when they are handed out, not when captured, so those still held are metered by
  // a later read.
  if (!out.empty()) audio_capture::mic_asr_metered(ear_.meter, out.size());
}

bool MicAudioSource::stream_ended() {
  if (!ear_.capture) return false;
  auto got = ear_.capture->events().try_receive();
  // Takes one event per call without waiting; whatever the event is, it counts as an end, as does
  // a closed channel.
  return got.event.has_value() || got.closed;
}

bool MicAudioSource::reopen() { return audio_ && audio_capture::mic_asr_live_ear(ear_, *audio_); }

void MicAudioSource::drain_rest(std::vector<float>& out) {
  audio_capture::mic_asr_drain_2(ear_.capture, held_);
  out.insert(out.end(), held_.begin(), held_.end());
  held_.clear();
}

void MicAudioSource::close() { audio_capture::drop_live_ear(ear_.capture); }

} // namespace vorma::app::dictation::internal
