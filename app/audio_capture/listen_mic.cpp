#include "app/audio_capture/listen_mic.h"

#include <algorithm>
#include <cmath>

#include <soxr.h>

#include "app/audio_capture/mic_stream.h"
#include "vorma-core/log.h"

namespace vorma::app::audio_capture {
namespace {

constexpr std::string_view kCapture = "mic_asr::capture";
constexpr std::string_view kMetered = "mic_asr::metered";
constexpr std::string_view kLiveEar = "mic_asr::live_ear";
constexpr std::size_t kMinChunk = 64;

using Clock = std::chrono::steady_clock;

long long whole_ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The largest output of one chunk: the facility filters in internal blocks, so
// one call can give somewhat more than its own share.
std::size_t largest_output(std::size_t chunk, std::uint32_t rate) {
  const double share =
      std::ceil(static_cast<double>(chunk) * kListenRate / std::max<double>(rate, 1.0));
  return static_cast<std::size_t>(share) * 2 + 64;
}

// The code point starting at `i` when it has the White_Space property, with
// its length in bytes; 0 otherwise.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const std::size_t left = s.size() - i;
  const unsigned char c = b(0);
  if ((c >= 0x09 && c <= 0x0d) || c == 0x20) return 1;
  if (c == 0xc2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
  if (left < 3) return 0;
  if (c == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return 3; // U+1680
  if (c == 0xe2 && b(1) == 0x80) {
    const unsigned char d = b(2);
    if (d <= 0x8a || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3; // U+2000-200A, 2028/9, 202F
  }
  if (c == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return 3; // U+205F
  if (c == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return 3; // U+3000
  return 0;
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

std::string_view trim_white_space(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t n = white_space_at(s, start);
    if (n == 0) break;
    start += n;
  }
  std::size_t end = s.size();
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && continuation(s[begin]))
      --begin;
    if (white_space_at(s, begin) != end - begin) break;
    end = begin;
  }
  return s.substr(start, end - start);
}

} // namespace

std::size_t listen_chunk(std::uint32_t rate) {
  // Integer form of rounding rate × 20 / 1000 with halves upwards.
  const std::size_t samples = (static_cast<std::size_t>(rate) * 20 + 500) / 1000;
  return std::max(samples, kMinChunk);
}

void MicAsrCapture::Free::operator()(soxr* handle) const { soxr_delete(handle); }

MicAsrCapture::MicAsrCapture(MicAsrCapture&&) noexcept = default;
MicAsrCapture& MicAsrCapture::operator=(MicAsrCapture&&) noexcept = default;
MicAsrCapture::~MicAsrCapture() = default;

std::expected<MicAsrCapture, CaptureError>
mic_asr_open(vorma::audio::AudioSystem& audio, const std::optional<std::string>& requested_uid,
             bool strict) {
  auto [sender, receiver] = mic_event_channel();
  VORMA_ASSIGN_OR_RETURN(auto mic,
                         open_mic_stream(audio, requested_uid, strict, std::move(sender)));

  MicAsrCapture capture;
  capture.rate_ = mic.sample_rate;
  capture.chunk_ = listen_chunk(capture.rate_);

  soxr_error_t error = nullptr;
  soxr_t handle = nullptr;
  if (capture.rate_ > 0) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    handle = soxr_create(capture.rate_, kListenRate, 1, &error, &io, &quality, &runtime);
  }
  if (error || !handle) {
    if (handle) soxr_delete(handle);
    // The stream, the receiver and the ring consumer go with `mic` and `receiver`.
    return std::unexpected(CaptureError::format_unavailable());
  }

  capture.samples_ = std::move(mic.samples);
  capture.stream_ = std::move(mic.stream);
  capture.events_ = std::make_unique<MicEventReceiver>(std::move(receiver));
  capture.endpoint_id_ = std::move(mic.endpoint_id);
  capture.selected_found_ = mic.selected_uid.has_value();
  capture.passthrough_ = capture.rate_ == kListenRate;
  capture.resampler_.reset(handle);
  capture.resampler_input_.assign(capture.chunk_, 0.0f);
  capture.resampler_output_.assign(largest_output(capture.chunk_, capture.rate_), 0.0f);
  capture.accumulator_.reserve(4 * capture.chunk_);
  capture.scratch_.assign(kListenScratch, 0.0f);
  return capture;
}

void MicAsrCapture::pull() {
  for (;;) {
    const std::size_t n = samples_.pop(scratch_);
    if (n == 0) break;
    accumulator_.insert(accumulator_.end(), scratch_.begin(),
                        scratch_.begin() + static_cast<std::ptrdiff_t>(n));
  }
}

void MicAsrCapture::resample_chunk(std::vector<float>& out) {
  std::size_t used = 0;
  std::size_t written = 0;
  const soxr_error_t error =
      soxr_process(resampler_.get(), resampler_input_.data(), chunk_, &used,
                   resampler_output_.data(), resampler_output_.size(), &written);
  if (error) {
    log::warn(kCapture, "mic_asr resampler error: {}", soxr_strerror(error));
    return;
  }
  out.insert(out.end(), resampler_output_.begin(),
             resampler_output_.begin() + static_cast<std::ptrdiff_t>(written));
}

void MicAsrCapture::flush_resampler(std::vector<float>& out) {
  // The filter holds back its latency's worth of output; the final flush
  // would otherwise lose the end of the last words.
  for (;;) {
    std::size_t written = 0;
    const soxr_error_t error =
        soxr_process(resampler_.get(), nullptr, 0, nullptr, resampler_output_.data(),
                     resampler_output_.size(), &written);
    if (error) {
      log::warn(kCapture, "mic_asr resampler error: {}", soxr_strerror(error));
      break;
    }
    if (written == 0) break;
    out.insert(out.end(), resampler_output_.begin(),
               resampler_output_.begin() + static_cast<std::ptrdiff_t>(written));
  }
  // Ready for more input should the caller drain again.
  soxr_clear(resampler_.get());
}

void mic_asr_drain(MicAsrCapture* capture, std::vector<float>& out) {
  if (capture == nullptr) return;
  MicAsrCapture& c = *capture;
  c.pull();
  if (c.passthrough_) {
    out.insert(out.end(), c.accumulator_.begin(), c.accumulator_.end());
    c.accumulator_.clear();
    return;
  }
  std::size_t consumed = 0;
  while (c.accumulator_.size() - consumed >= c.chunk_) {
    const auto from = c.accumulator_.begin() + static_cast<std::ptrdiff_t>(consumed);
    std::copy_n(from, c.chunk_, c.resampler_input_.begin());
    consumed += c.chunk_;
    c.resample_chunk(out);
  }
  // The remainder moves to the front once per drain, not once per chunk.
  if (consumed > 0)
    c.accumulator_.erase(c.accumulator_.begin(),
                         c.accumulator_.begin() + static_cast<std::ptrdiff_t>(consumed));
}

void mic_asr_drain_2(MicAsrCapture* capture, std::vector<float>& out) {
  if (capture == nullptr) return;
  mic_asr_drain(capture, out);
  MicAsrCapture& c = *capture;
  const std::size_t k = c.accumulator_.size();
  if (k == 0 || k >= c.chunk_) return; // passthrough leaves nothing behind
  std::copy_n(c.accumulator_.begin(), k, c.resampler_input_.begin());
  std::fill(c.resampler_input_.begin() + static_cast<std::ptrdiff_t>(k), c.resampler_input_.end(),
            0.0f);
  c.accumulator_.clear();
  c.resample_chunk(out);
  c.flush_resampler(out);
}

void mic_asr_metered(CaptureMeter& meter, std::uint64_t n, Clock::time_point now) {
  if (n == 0) return;
  const Clock::duration elapsed = now - meter.start;
  if (!meter.first) {
    log::info(kMetered, "[listen] first mic samples +{}ms", whole_ms(elapsed));
    meter.first = elapsed;
  }
  meter.total += n;
  meter.last = elapsed;
}

std::optional<std::string> reopen_uid_after_open(const MicAsrCapture& capture,
                                                 const std::optional<std::string>& requested_uid) {
  if (!capture.selected_found()) return std::nullopt;
  if (capture.endpoint_id()) return capture.endpoint_id();
  return requested_uid;
}

void drop_live_ear(std::optional<MicAsrCapture>& capture) { capture.reset(); }

bool mic_asr_live_ear(LiveEar& ear, vorma::audio::AudioSystem& audio) {
  // The old stream must be closed before the device is opened again.
  if (ear.capture) drop_live_ear(ear.capture);
  const Clock::time_point began = Clock::now();
  auto reopened = mic_asr_open(audio, ear.reopen_uid, true);
  if (!reopened) {
    log::warn(kLiveEar, "[listen] mic restart failed: {}", capture_error_text(reopened.error()));
    return false;
  }
  log::info(kLiveEar, "[listen] microphone reopened in {}ms", whole_ms(Clock::now() - began));
  ear.capture = std::move(*reopened);
  return true;
}

std::size_t listen_text_from(std::string_view text, std::size_t len, std::size_t pos,
                             const PreviewSender& sender) {
  if (pos >= len) return pos;
  const std::size_t end = std::min(len, text.size());
  // The position is an earlier text's length; when the text changed since, it
  // may fall inside a character: start at the next character instead.
  std::size_t from = std::min(pos, end);
  while (from < end && continuation(text[from]))
    ++from;
  const std::string_view piece = trim_white_space(text.substr(from, end - from));
  if (piece.empty()) return len;
  if (sender) (void)sender(std::string(piece));
  return len;
}

} // namespace vorma::app::audio_capture
