// Light microphone capture for listening (push-to-talk dictation): the
// microphone without echo cancellation, loop-back or files, turned into 16 kHz
// mono f32 samples in whole 20 ms chunks and handed out on demand; arrival
// metering; the listener's hold on the microphone (`LiveEar`) with its reopen
// after a lost or deaf stream; and the forwarding of new preview text.
//
//   auto capture = mic_asr_open(audio, uid, /*strict=*/false);
//   if (!capture) return fail(capture_error_text(capture.error()));
//   LiveEar ear{.reopen_uid = reopen_uid_after_open(*capture, uid), .meter = {now}};
//   ear.capture = std::move(*capture);
//   mic_asr_drain(ear.capture, samples);      // repeatedly
//   if (lost) mic_asr_live_ear(ear, audio);    // strict reopen
//   mic_asr_drain_2(ear.capture, samples);    // the final flush
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/audio_capture/capture_types.h"
#include "app/audio_capture/mic_events.h"
#include "platform/audio/audio_system.h"

struct soxr;

namespace vorma::app::audio_capture {

inline constexpr std::uint32_t kListenRate = 16000;
inline constexpr std::size_t kListenScratch = 4096;

// Device-rate samples per resampled chunk: 20 ms, halves rounded up, at least 64.
std::size_t listen_chunk(std::uint32_t rate);

// One open light capture. Moving it keeps the stream running; destroying it
// stops capture.
class MicAsrCapture {
public:
  MicAsrCapture(MicAsrCapture&&) noexcept;
  MicAsrCapture& operator=(MicAsrCapture&&) noexcept;
  ~MicAsrCapture();

  const std::optional<std::string>& endpoint_id() const { return endpoint_id_; }
  // The device-error channel of this stream (lost device, stream errors).
  MicEventReceiver& events() { return *events_; }
  std::size_t chunk() const { return chunk_; }
  std::uint32_t rate() const { return rate_; }
  // A UID was requested and a device matched it.
  bool selected_found() const { return selected_found_; }
  bool passthrough() const { return passthrough_; }
  // Device-rate samples read from the ring but not yet resampled.
  std::size_t pending() const { return accumulator_.size(); }

private:
  friend std::expected<MicAsrCapture, CaptureError>
  mic_asr_open(vorma::audio::AudioSystem& audio, const std::optional<std::string>& requested_uid,
               bool strict);
  friend void mic_asr_drain(MicAsrCapture* capture, std::vector<float>& out);
  friend void mic_asr_drain_2(MicAsrCapture* capture, std::vector<float>& out);
  MicAsrCapture() = default;
  void pull();
  void resample_chunk(std::vector<float>& out);
  void flush_resampler(std::vector<float>& out);

  struct Free {
    void operator()(soxr* handle) const;
  };
  // Declaration order is release order in reverse: the ring consumer goes
  // first, then the stream, the device-error receiver, the id and the rest.
  std::unique_ptr<soxr, Free> resampler_;
  std::vector<float> resampler_input_;
  std::vector<float> resampler_output_;
  std::vector<float> accumulator_;
  std::vector<float> scratch_;
  std::optional<std::string> endpoint_id_;
  std::unique_ptr<MicEventReceiver> events_;
  std::unique_ptr<vorma::audio::RecordStream> stream_;
  SampleConsumer samples_;
  std::size_t chunk_ = 0;
  std::uint32_t rate_ = 0;
  bool selected_found_ = false;
  bool passthrough_ = false;
};

// Opens the microphone (`requested_uid` or the default; with `strict` an
// unmatched UID fails). Errors of the open reach the caller unchanged; a
// resampler that cannot be built is FormatUnavailable.
std::expected<MicAsrCapture, CaptureError>
mic_asr_open(vorma::audio::AudioSystem& audio, const std::optional<std::string>& requested_uid,
             bool strict);

// Appends the 16 kHz samples ready so far; a partial chunk waits. Null: nothing.
void mic_asr_drain(MicAsrCapture* capture, std::vector<float>& out);
inline void mic_asr_drain(std::optional<MicAsrCapture>& capture, std::vector<float>& out) {
  mic_asr_drain(capture ? &*capture : nullptr, out);
}
// The final flush: as `mic_asr_drain`, then a partial chunk zero-filled and
// what the resampler still holds.
void mic_asr_drain_2(MicAsrCapture* capture, std::vector<float>& out);
inline void mic_asr_drain_2(std::optional<MicAsrCapture>& capture, std::vector<float>& out) {
  mic_asr_drain_2(capture ? &*capture : nullptr, out);
}

// When samples arrive, relative to the start of listening.
struct CaptureMeter {
  std::chrono::steady_clock::time_point start;
  std::uint64_t total = 0;
  std::optional<std::chrono::steady_clock::duration> first;
  std::chrono::steady_clock::duration last{};
};

// Counts `n` delivered samples at `now`; logs the first arrival once.
void mic_asr_metered(CaptureMeter& meter, std::uint64_t n,
                     std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The listener's hold on the microphone.
struct LiveEar {
  std::optional<MicAsrCapture> capture; // absent after a failed reopen
  std::optional<std::string> reopen_uid;
  CaptureMeter meter;
};

// The device a reopen asks for after the first open with `requested_uid`: the
// opened endpoint when the request matched (else the request itself), or none
// when no UID was requested or the default was taken instead.
std::optional<std::string> reopen_uid_after_open(const MicAsrCapture& capture,
                                                 const std::optional<std::string>& requested_uid);

// Closes the held capture and reopens strictly with the reopen UID. False (the
// capture stays absent) when the reopen failed.
bool mic_asr_live_ear(LiveEar& ear, vorma::audio::AudioSystem& audio);

// Releases a capture (the stream stops).
void drop_live_ear(std::optional<MicAsrCapture>& capture);

// Sends a text message on the preview channel; false when its receiver is gone.
using PreviewSender = std::function<bool(std::string)>;

// Sends the trimmed text after byte `pos` (when any) and gives the new position
// `len`; `pos` at or past `len` sends nothing and gives `pos`.
std::size_t listen_text_from(std::string_view text, std::size_t len, std::size_t pos,
                             const PreviewSender& sender);

} // namespace vorma::app::audio_capture
