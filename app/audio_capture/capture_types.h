// Values the capture threads pass between them: the sample ring from a capture
// thread to its consumer, the capture error with its display texts, and the
// shared cells and slots through which the system-audio capture informs the
// echo-cancellation thread and the capture session.
//
//   auto [producer, consumer] = make_sample_ring();
//   producer.push_or_count(samples);        // capture thread, never waits
//   std::size_t n = consumer.pop(buffer);   // "aec" thread
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorma::app::audio_capture {

// Room of every capture ring: 2 s at 48 kHz.
inline constexpr std::size_t kSampleRingCapacity = 96000;

using OverflowCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

namespace internal {
struct RingState {
  explicit RingState(std::size_t capacity) : buffer(capacity) {}
  std::vector<float> buffer;
  alignas(64) std::atomic<std::uint64_t> written{0}; // advanced by the producer only
  alignas(64) std::atomic<std::uint64_t> read{0};    // advanced by the consumer only
};
} // namespace internal

struct SampleRingPair;
// A ring with its overflow counter (a new one at 0 unless given).
SampleRingPair make_sample_ring(std::size_t capacity = kSampleRingCapacity,
                                OverflowCounter overflow = nullptr);

// The producer half of a lock-free single-producer single-consumer ring of mono
// f32 samples. Owned by one capture thread.
class SampleProducer {
public:
  SampleProducer() = default;
  // False when the ring is full; the sample is not stored.
  bool push(float sample);
  // Stores what fits; the rest is dropped and added to the overflow counter.
  // Returns how many were stored.
  std::size_t push_or_count(std::span<const float> samples);
  // Pushes one sample, counting it as overflow when the ring is full.
  void push_one_or_count(float sample) {
    if (!push(sample)) overflow_->fetch_add(1, std::memory_order_relaxed);
  }
  const OverflowCounter& overflow() const { return overflow_; }

private:
  friend SampleRingPair make_sample_ring(std::size_t, OverflowCounter);
  std::shared_ptr<internal::RingState> state_;
  OverflowCounter overflow_;
};

// The consumer half. Owned by one consuming thread.
class SampleConsumer {
public:
  SampleConsumer() = default;
  // Moves up to out.size() samples into `out`, oldest first; returns the count.
  std::size_t pop(std::span<float> out);
  // Samples waiting.
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  std::size_t capacity() const { return state_ ? state_->buffer.size() : 0; }
  const OverflowCounter& overflow() const { return overflow_; }

private:
  friend SampleRingPair make_sample_ring(std::size_t, OverflowCounter);
  std::shared_ptr<internal::RingState> state_;
  OverflowCounter overflow_;
};

struct SampleRingPair {
  SampleProducer producer;
  SampleConsumer consumer;
};

// The error of opening a capture device or starting a capture backend.
struct CaptureError {
  enum class Kind : std::uint8_t { FormatUnavailable, MicStart, NoRenderDevice, NoInputDevice };
  Kind kind = Kind::NoInputDevice;
  std::string error_text;                 // MicStart only
  std::optional<std::string> device_name; // MicStart only

  static CaptureError format_unavailable() { return {Kind::FormatUnavailable, {}, {}}; }
  static CaptureError mic_start(std::string text, std::optional<std::string> device) {
    return {Kind::MicStart, std::move(text), std::move(device)};
  }
  static CaptureError no_render_device() { return {Kind::NoRenderDevice, {}, {}}; }
  static CaptureError no_input_device() { return {Kind::NoInputDevice, {}, {}}; }
};

// The text shown for a capture error; callers show it unchanged.
std::string capture_error_text(const CaptureError& error);

// A lock-protected optional text shared between threads.
struct SharedTextSlot {
  mutable std::mutex mutex;
  std::optional<std::string> value;
};
using SharedText = std::shared_ptr<SharedTextSlot>;

// A new, empty slot.
SharedText new_shared_slot();
// A copy of the slot's text.
std::optional<std::string> shared_text_get(const SharedText& slot);

// The output-changed hook: called with true when capture is now on the saved output.
struct OutputHookSlot {
  mutable std::mutex mutex;
  std::optional<std::function<void(bool)>> hook;
};
using SharedOutputHook = std::shared_ptr<OutputHookSlot>;

// The cells and slots one backend start creates for the system-audio capture.
struct CaptureCells {
  // Set by the loop-back capture on a data discontinuity or a reopen; the
  // echo-cancellation thread swaps it back to false.
  std::shared_ptr<std::atomic<bool>> stream_discontinuity;
  // Target gain of the system lane in dB; 0 passes the samples unchanged.
  std::shared_ptr<std::atomic<float>> system_boost_db;
  // The saved output id while the loop-back captures that very device.
  SharedText output_in_use;
  SharedOutputHook output_hook;
};

// Fresh cells: false, 0 dB, and empty slots.
CaptureCells make_capture_cells();

} // namespace vorma::app::audio_capture
