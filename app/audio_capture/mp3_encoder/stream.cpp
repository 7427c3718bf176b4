/*
 * Limits incoming audio samples, encodes them as MP3 and writes the bytes to one or more files.
 * Samples pass from feed through the limiter into output_, through the codec into bytes_, and then
 * to each sink that has not failed. A failed sink is dropped while the others go on; a failed
 * encode or the loss of the last sink sets stopped_, after which feed does nothing. finish drains
 * these stages in the same order and releases the codec, so feeding belongs before finish or
 * discard.
 */
#include "app/audio_capture/mp3_encoder/stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "app/audio/lame_encoder.h"
#include "vorma-core/log.h"

namespace vorma::app::audio_capture::mp3_encoder {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio_capture";
constexpr std::uint32_t kBitRateKbps = 64;

std::string errno_text(int code) { return std::error_code(code, std::system_category()).message(); }

class LameCodec final : public Mp3Codec {
public:
  explicit LameCodec(audio::LameEncoder lame) : lame_(std::move(lame)) {}
  int encode(std::span<const float> samples, std::vector<std::uint8_t>& out) override {
    return lame_.encode(samples, out);
  }
  int flush(std::vector<std::uint8_t>& out) override { return lame_.flush(out); }
  std::size_t tag_frame_size() const override { return lame_.lametag_frame_size(); }
  std::vector<std::uint8_t> tag_frame() const override { return lame_.lametag_frame(); }

private:
  audio::LameEncoder lame_;
};

} // namespace

void Limiter::push(float x, std::vector<float>& out) {
  delay_[(delay_head_ + delay_size_) % kLimiterDelay] = x;
  ++delay_size_;
  const float magnitude = std::fabs(x);
  // An earlier sample no louder than this one can't be the window's maximum again, because it
  // leaves first. Magnitudes 0.2, 0.9, 0.5 leave 0.9 and 0.5 queued, so the front is the maximum
  // without a scan.
  while (!peaks_.empty() && peaks_.back().first <= magnitude)
    peaks_.pop_back();
  peaks_.emplace_back(magnitude, input_count_);
  ++input_count_;
  ++window_count_;
  if (delay_size_ == kLimiterDelay) emit(out);
}

void Limiter::finish(std::vector<float>& out) {
  while (delay_size_ > 0)
    emit(out);
}

void Limiter::emit(std::vector<float>& out) {
  const float peak = peaks_.empty() ? 0.0f : peaks_.front().first;
  const float target = peak > kLimiterCeiling ? kLimiterCeiling / peak : 1.0f;
  // The gain moves a fraction of the way per sample. For a lone 1.6 the target is 0.557; after 257
  // attack steps about 1.8% of the distance from 1 is left, so the gain is 0.565 and the peak
  // would come out at 0.904. The clamp below cuts that remainder to the ceiling.
  gain_ += (target - gain_) * (gain_ > target ? kLimiterAttack : kLimiterRelease);

  const float oldest = delay_[delay_head_];
  delay_head_ = (delay_head_ + 1) % kLimiterDelay;
  --delay_size_;
  if (window_count_ != 0) {
    // The oldest sample's index is input_count_ - window_count_: 300 inputs with 257 in the window
    // give 43. Only the front entry can carry it, as indices rise towards the back.
    if (!peaks_.empty() && peaks_.front().second == input_count_ - window_count_)
      peaks_.pop_front();
    --window_count_;
  }
  out.push_back(std::clamp(oldest * gain_, -kLimiterCeiling, kLimiterCeiling));
}

Result<EncoderSink> EncoderSink::create(std::filesystem::path path, SinkLayout layout) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno_text(errno));
  return EncoderSink(std::move(path), fd, layout);
}

EncoderSink::EncoderSink(std::filesystem::path path, int fd, SinkLayout layout)
    : path_(std::move(path)), layout_(layout), fd_(fd) {
  buffer_.reserve(kBufferBytes);
}

// The source keeps fd_ -1, so its destructor leaves the descriptor now owned here alone.
EncoderSink::EncoderSink(EncoderSink&& other) noexcept
    : path_(std::move(other.path_)), layout_(other.layout_), fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)), failed_(other.failed_) {}

EncoderSink& EncoderSink::operator=(EncoderSink&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    layout_ = other.layout_;
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    failed_ = other.failed_;
  }
  return *this;
}

EncoderSink::~EncoderSink() { close(); }

Status EncoderSink::write(std::span<const std::uint8_t> bytes) {
  // Older bytes go out first to keep the file in order: with 8000 buffered, 200 more would make
  // 8200, so the 8000 are written and the 200 start a new buffer. The buffer thus stays within its
  // reserved size.
  if (buffer_.size() + bytes.size() > kBufferBytes) VORMA_TRY(flush());
  if (bytes.size() >= kBufferBytes) return write_all(bytes);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

Status EncoderSink::flush() {
  VORMA_TRY(write_all(buffer_));
  buffer_.clear();
  return {};
}

Status EncoderSink::overwrite_start(std::span<const std::uint8_t> bytes) {
  // A short file may still have its first bytes in the buffer; flushed after the pwrite, they
  // would land on top of the new ones. pwrite leaves the file offset alone, so later writes still
  // append.
  VORMA_TRY(flush());
  ::off_t at = 0;
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    at += n;
  }
  return {};
}

Status EncoderSink::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

void EncoderSink::close() {
  if (fd_ < 0) return;
  if (!failed_) (void)flush();
  ::close(fd_);
  fd_ = -1;
}

void EncoderSink::remove() {
  buffer_.clear();
  failed_ = true; // nothing more is written
  close();
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

CodecOpener lame_codec_opener() {
  return []() -> Result<std::unique_ptr<Mp3Codec>> {
    VORMA_ASSIGN_OR_RETURN(auto lame, audio::LameEncoder::open(kBitRateKbps, true));
    return std::make_unique<LameCodec>(std::move(lame));
  };
}

std::optional<EncoderStream> EncoderStream::open(std::vector<EncoderSink> sinks,
                                                 const CodecOpener& open_codec) {
  if (sinks.empty()) return std::nullopt;
  auto codec = open_codec();
  if (!codec) {
    log::error(kTarget, "mp3-encoder: LAME init failed: {}", codec.error().message);
    for (EncoderSink& sink : sinks)
      sink.remove();
    return std::nullopt;
  }
  return EncoderStream(std::move(sinks), std::move(*codec));
}

void EncoderStream::feed(std::span<const float> samples) {
  if (stopped_) return;
  for (float x : samples)
    limiter_.push(x, output_);
  encode_output();
}

void EncoderStream::encode_output() {
  if (stopped_ || output_.empty()) {
    output_.clear();
    return;
  }
  has_encoded_ = true;
  bytes_.clear();
  const int written = codec_->encode(output_, bytes_);
  output_.clear();
  if (written < 0) {
    log::error(kTarget, "mp3-encoder: encode failed: {} — stopping encode, partial files kept",
               audio::lame_encode_error_kind(written));
    stopped_ = true;
    return;
  }
  write_bytes();
}

void EncoderStream::write_bytes() {
  if (bytes_.empty()) return;
  // Asked once the first bytes are out, as the codec may not know the size earlier; encodes that
  // yield nothing return above.
  if (stream_bytes_ == 0) tag_bytes_ = codec_->tag_frame_size();
  // The part of these bytes that is still the leading placeholder frame.
  const std::size_t in_tag =
      stream_bytes_ < tag_bytes_
          ? static_cast<std::size_t>(
                std::min<std::uint64_t>(tag_bytes_ - stream_bytes_, bytes_.size()))
          : 0;
  stream_bytes_ += bytes_.size();
  const std::span<const std::uint8_t> all(bytes_);
  for (EncoderSink& sink : sinks_) {
    if (sink.failed()) continue;
    // With a 288-byte placeholder, 200 bytes already out and 150 here, in_tag is 88 and a plain
    // file gets the last 62.
    const auto bytes = sink.layout() == SinkLayout::Plain ? all.subspan(in_tag) : all;
    if (bytes.empty()) continue;
    if (Status written = sink.write(bytes); !written)
      drop_failed_sink(sink, "write", written.error());
  }
}

void EncoderStream::write_tag_frame() {
  if (tag_bytes_ == 0 || stream_bytes_ < tag_bytes_) return;
  const std::vector<std::uint8_t> tag = codec_->tag_frame();
  // A longer frame would run over the audio behind the slot.
  if (tag.size() != tag_bytes_) {
    log::warn(kTarget, "mp3-encoder: Info frame of {} bytes does not fit its {}-byte slot",
              tag.size(), tag_bytes_);
    return;
  }
  for (EncoderSink& sink : sinks_) {
    if (sink.failed() || sink.layout() != SinkLayout::Tagged) continue;
    if (Status written = sink.overwrite_start(tag); !written)
      drop_failed_sink(sink, "Info frame write", written.error());
  }
}

void EncoderStream::drop_failed_sink(EncoderSink& sink, std::string_view what, const Error& error) {
  log::error(kTarget, "mp3-encoder: {} failed for {}: {} — sink dropped", what,
             sink.path().string(), error.message);
  // The sink is flagged, not erased, because the callers are looping over sinks_. Flagging before
  // the check lets the last loss count.
  sink.mark_failed();
  if (!stopped_ && std::ranges::all_of(sinks_, &EncoderSink::failed)) {
    log::error(kTarget, "mp3-encoder: every sink failed — stopping encode");
    stopped_ = true;
  }
}

void EncoderStream::flush_sinks() {
  for (EncoderSink& sink : sinks_) {
    if (sink.failed()) continue;
    if (Status flushed = sink.flush(); !flushed) drop_failed_sink(sink, "flush", flushed.error());
  }
}

void EncoderStream::finish() {
  // codec_ is null after an earlier finish or discard, which makes this call a no-op.
  if (!codec_) return;
  if (!stopped_) limiter_.finish(output_);
  encode_output();
  if (!stopped_ && has_encoded_) {
    bytes_.clear();
    if (int written = codec_->flush(bytes_); written < 0)
      log::error(kTarget, "mp3-encoder: LAME flush failed: {}",
                 audio::lame_encode_error_kind(written));
    else {
      write_bytes();
      write_tag_frame();
    }
  }
  // close ignores a flush error, so flushing here first lets a failure be logged and keeps that
  // sink out of the finished messages.
  flush_sinks();
  for (EncoderSink& sink : sinks_) {
    if (!sink.failed()) log::info(kTarget, "mp3-encoder: finished {}", sink.path().string());
    sink.close();
  }
  codec_.reset();
}

void EncoderStream::discard() {
  for (EncoderSink& sink : sinks_)
    sink.remove();
  codec_.reset();
}

} // namespace vorma::app::audio_capture::mp3_encoder
