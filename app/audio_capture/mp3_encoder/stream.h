// One MP3 stream of the session encoder: a look-ahead limiter that keeps the
// level under -1 dBFS, an MP3 codec (LAME, constant 64 kbit/s, with an Info
// frame) and the files the bytes go to.
//
//   auto stream = EncoderStream::open(std::move(sinks), lame_codec_opener());
//   if (stream) stream->feed(samples);  // limited, encoded, written
//   stream->finish();                   // the delay line, LAME's last frames, the files
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::audio_capture::mp3_encoder {

inline constexpr float kLimiterCeiling = 0.8912509f; // -1 dBFS
inline constexpr std::size_t kLimiterDelay = 257;
inline constexpr float kLimiterAttack = 0.0155042f;  // about 4 ms
inline constexpr float kLimiterRelease = 0.0006248f; // about 100 ms

// Delays the signal by 256 samples and lowers the gain ahead of each peak
// that would pass the ceiling; the output never passes it.
class Limiter {
public:
  // Takes one sample; appends one output sample once the delay line is full.
  void push(float x, std::vector<float>& out);
  // Releases what the delay line still holds.
  void finish(std::vector<float>& out);
  float gain() const { return gain_; }

private:
  void emit(std::vector<float>& out);

  std::array<float, kLimiterDelay> delay_{};
  std::size_t delay_head_ = 0; // oldest sample
  std::size_t delay_size_ = 0;
  // (magnitude, input index), magnitudes decreasing from front to back.
  std::deque<std::pair<float, std::uint64_t>> peaks_;
  std::uint64_t input_count_ = 0;
  std::uint64_t window_count_ = 0;
  float gain_ = 1.0f;
};

// What a file holds of the codec's stream. A tagged file starts with the
// codec's Info frame, which tells players its exact length (without LAME's
// delay and padding), so meeting time maps onto it to the frame. A plain file
// is the bare constant-bit-rate stream whose byte offsets map straight to
// time, for the readers that seek by bytes (`audio.data`).
enum class SinkLayout { Tagged, Plain };

// One output file behind an 8 KiB write buffer. Errors are the system's reason.
class EncoderSink {
public:
  // Creates or truncates `path`.
  static Result<EncoderSink> create(std::filesystem::path path,
                                    SinkLayout layout = SinkLayout::Tagged);

  EncoderSink(EncoderSink&& other) noexcept;
  EncoderSink& operator=(EncoderSink&& other) noexcept;
  EncoderSink(const EncoderSink&) = delete;
  EncoderSink& operator=(const EncoderSink&) = delete;
  // Closes as `close` does.
  ~EncoderSink();

  const std::filesystem::path& path() const { return path_; }
  SinkLayout layout() const { return layout_; }
  Status write(std::span<const std::uint8_t> bytes);
  // Hands the buffered bytes to the system, then writes `bytes` over the
  // file's first bytes.
  Status overwrite_start(std::span<const std::uint8_t> bytes);
  // Hands the buffered bytes to the system.
  Status flush();
  bool failed() const { return failed_; }
  void mark_failed() { failed_ = true; }
  // Hands what is buffered to the system unless the sink failed (ignoring a
  // new failure) and closes the file.
  void close();
  // Closes and deletes the file.
  void remove();

  static constexpr std::size_t kBufferBytes = 8192;

private:
  EncoderSink(std::filesystem::path path, int fd, SinkLayout layout);
  Status write_all(std::span<const std::uint8_t> bytes);

  std::filesystem::path path_;
  SinkLayout layout_ = SinkLayout::Tagged;
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  bool failed_ = false;
};

// The MP3 codec behind a stream; LAME in the program, fakes in tests.
class Mp3Codec {
public:
  virtual ~Mp3Codec() = default;
  // Appends the bytes of `samples`; the byte count, or a negative LAME code.
  virtual int encode(std::span<const float> samples, std::vector<std::uint8_t>& out) = 0;
  // Appends the last frames; the byte count, or a negative LAME code.
  virtual int flush(std::vector<std::uint8_t>& out) = 0;
  // The length of the placeholder frame the codec opens its stream with,
  // known once the first bytes came out; 0 for a codec without one.
  virtual std::size_t tag_frame_size() const { return 0; }
  // After `flush`: the frame that replaces the placeholder (lengths, encoder
  // delay, padding).
  virtual std::vector<std::uint8_t> tag_frame() const { return {}; }
};

// Makes one codec per stream; errors are the LAME set-up step's text.
using CodecOpener = std::function<Result<std::unique_ptr<Mp3Codec>>()>;
// LAME: mono, 16 kHz in, constant 64 kbit/s, quality 4, with its Info frame.
CodecOpener lame_codec_opener();

class EncoderStream {
public:
  // A stream over `sinks`; nothing for an empty list, or when the codec cannot
  // be set up (logged; the sinks' files are deleted).
  static std::optional<EncoderStream> open(std::vector<EncoderSink> sinks,
                                           const CodecOpener& open_codec);

  // Limits and encodes `samples` and writes the bytes; a failed encode or the
  // loss of every sink stops the stream (logged).
  void feed(std::span<const float> samples);
  // Flushes every sink still in use.
  void flush_sinks();
  // Releases the delay line, writes the codec's last frames and, in tagged
  // files, the Info frame, flushes and closes the files.
  void finish();
  // Closes and deletes the stream's files.
  void discard();
  bool stopped() const { return stopped_; }

private:
  EncoderStream(std::vector<EncoderSink> sinks, std::unique_ptr<Mp3Codec> codec)
      : sinks_(std::move(sinks)), codec_(std::move(codec)) {}
  void encode_output();
  void write_bytes();
  void drop_failed_sink(EncoderSink& sink, std::string_view what, const Error& error);
  void write_tag_frame();

  Limiter limiter_;
  std::vector<EncoderSink> sinks_;
  std::unique_ptr<Mp3Codec> codec_;
  std::vector<float> output_;
  std::vector<std::uint8_t> bytes_;
  bool stopped_ = false;
  bool has_encoded_ = false;
  std::uint64_t stream_bytes_ = 0; // codec bytes handed out so far
  std::size_t tag_bytes_ = 0;      // the leading placeholder frame that plain sinks skip
};

} // namespace vorma::app::audio_capture::mp3_encoder
