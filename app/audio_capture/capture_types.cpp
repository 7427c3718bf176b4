#include "app/audio_capture/capture_types.h"

#include <algorithm>

#include <fmt/core.h>

namespace vorma::app::audio_capture {

bool SampleProducer::push(float sample) {
  auto& s = *state_;
  const std::uint64_t written = s.written.load(std::memory_order_relaxed);
  const std::uint64_t read = s.read.load(std::memory_order_acquire);
  if (written - read >= s.buffer.size()) return false;
  s.buffer[written % s.buffer.size()] = sample;
  s.written.store(written + 1, std::memory_order_release);
  return true;
}

std::size_t SampleProducer::push_or_count(std::span<const float> samples) {
  auto& s = *state_;
  const std::size_t cap = s.buffer.size();
  const std::uint64_t written = s.written.load(std::memory_order_relaxed);
  const std::uint64_t read = s.read.load(std::memory_order_acquire);
  const std::size_t room = cap - static_cast<std::size_t>(written - read);
  const std::size_t n = std::min(room, samples.size());
  // At most two copies: up to the end of the buffer, then from its start.
  const std::size_t at = static_cast<std::size_t>(written % cap);
  const std::size_t first = std::min(n, cap - at);
  std::copy_n(samples.begin(), first, s.buffer.begin() + static_cast<std::ptrdiff_t>(at));
  std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(first), n - first, s.buffer.begin());
  s.written.store(written + n, std::memory_order_release);
  if (n < samples.size()) overflow_->fetch_add(samples.size() - n, std::memory_order_relaxed);
  return n;
}

std::size_t SampleConsumer::pop(std::span<float> out) {
  auto& s = *state_;
  const std::size_t cap = s.buffer.size();
  const std::uint64_t read = s.read.load(std::memory_order_relaxed);
  const std::uint64_t written = s.written.load(std::memory_order_acquire);
  const std::size_t n = std::min(static_cast<std::size_t>(written - read), out.size());
  const std::size_t at = static_cast<std::size_t>(read % cap);
  const std::size_t first = std::min(n, cap - at);
  std::copy_n(s.buffer.begin() + static_cast<std::ptrdiff_t>(at), first, out.begin());
  std::copy_n(s.buffer.begin(), n - first, out.begin() + static_cast<std::ptrdiff_t>(first));
  s.read.store(read + n, std::memory_order_release);
  return n;
}

std::size_t SampleConsumer::size() const {
  if (!state_) return 0;
  const std::uint64_t read = state_->read.load(std::memory_order_relaxed);
  const std::uint64_t written = state_->written.load(std::memory_order_acquire);
  return static_cast<std::size_t>(written - read);
}

SampleRingPair make_sample_ring(std::size_t capacity, OverflowCounter overflow) {
  auto state = std::make_shared<internal::RingState>(std::max<std::size_t>(capacity, 1));
  if (!overflow) overflow = std::make_shared<std::atomic<std::uint64_t>>(0);
  SampleRingPair pair;
  pair.producer.state_ = state;
  pair.producer.overflow_ = overflow;
  pair.consumer.state_ = std::move(state);
  pair.consumer.overflow_ = std::move(overflow);
  return pair;
}

std::string capture_error_text(const CaptureError& error) {
  switch (error.kind) {
  case CaptureError::Kind::FormatUnavailable:
    return "Device stream format unavailable after retries";
  case CaptureError::Kind::MicStart:
    if (error.device_name)
      return fmt::format("Failed to start microphone '{}': {}", *error.device_name,
                         error.error_text);
    return fmt::format("Failed to start microphone: {}", error.error_text);
  case CaptureError::Kind::NoRenderDevice: return "No render device available for loopback capture";
  case CaptureError::Kind::NoInputDevice: return "No input device available";
  }
  return "No input device available";
}

SharedText new_shared_slot() { return std::make_shared<SharedTextSlot>(); }

std::optional<std::string> shared_text_get(const SharedText& slot) {
  std::lock_guard lock(slot->mutex);
  return slot->value;
}

CaptureCells make_capture_cells() {
  return {std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<float>>(0.0f),
          new_shared_slot(), std::make_shared<OutputHookSlot>()};
}

} // namespace vorma::app::audio_capture
