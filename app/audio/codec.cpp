/*
 * Decodes stored audio through FFmpeg and encodes samples through LAME. A track reader opens a
 * container from memory or from a path, picks an audio stream and appends its decoded frames as
 * interleaved floats. Whole-file decoding averages these to mono and resamples to 16 kHz, while
 * the streaming decoder keeps them in a buffer between reads of whatever size the caller asks for.
 * The reader's calls have a fixed order: input, then track, then reading or seeking, since later
 * steps use the format context, stream index and codec context the earlier ones set.
 */
#include "app/audio/codec.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>

#include "app/audio/ffmpeg_library.h"
#include "app/audio/lame_encoder.h"
#include "app/audio/mp3_info.h"
#include "vorma-core/file_bytes.h"
#include "vorma-core/log.h"

namespace vorma::app::audio {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio";
// Size of the buffer between FFmpeg's I/O layer and MemorySource::read. The allocation and the I/O
// context both take it and have to agree.
constexpr int kIoBufferBytes = 64 * 1024;

// The bytes a memory-backed demuxer reads from.
struct MemorySource {
  // A view, not a copy: the caller's bytes must stay alive as long as the reader built on them.
  std::span<const std::uint8_t> bytes;
  // Offset of the next unread byte. It stays within 0..size, because read clamps and seek rejects
  // outside targets, so the unsigned subtraction in read cannot wrap.
  std::size_t pos = 0;

  static int read(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<MemorySource*>(opaque);
    const std::size_t left = self->bytes.size() - self->pos;
    // The end has to be reported as AVERROR_EOF; FFmpeg does not accept a count of 0 from a read
    // callback as the end of data.
    if (left == 0) return AVERROR_EOF;
    // A short count is allowed: 70,000 bytes asked for in pieces of 65,536 give 65,536 and then
    // 4,464.
    const std::size_t n = std::min(left, static_cast<std::size_t>(size));
    std::memcpy(buffer, self->bytes.data() + self->pos, n);
    self->pos += n;
    return static_cast<int>(n);
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<MemorySource*>(opaque);
    const auto size = static_cast<std::int64_t>(self->bytes.size());
    // AVSEEK_SIZE asks for the total size without moving, and is not an origin the switch below
    // would accept.
    if (whence & AVSEEK_SIZE) return size;
    std::int64_t base = 0;
    // AVSEEK_FORCE is a flag mixed into the origin; it is masked off so that the bare SEEK_ value
    // can match.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<std::int64_t>(self->pos); break;
    case SEEK_END: base = size; break;
    default: return AVERROR(EINVAL);
    }
    const std::int64_t target = base + offset;
    // A target equal to the size is valid, and the next read then reports the end. A rejected
    // target leaves the position as it was.
    if (target < 0 || target > size) return AVERROR(EINVAL);
    self->pos = static_cast<std::size_t>(target);
    return target;
  }
};

// One audio track of an opened container, decoded frame by frame into
// interleaved floats at the track's own rate and channel count.
class TrackReader {
public:
  explicit TrackReader(const FfmpegLibrary& ff) : ff_(ff) {}
  // A copy would own the same FFmpeg objects and free them a second time.
  TrackReader(const TrackReader&) = delete;
  TrackReader& operator=(const TrackReader&) = delete;
  // Also runs for a reader whose opening stopped halfway: FFmpeg's free functions used here accept
  // a pointer that is still null. The format context is closed before the I/O context it reads
  // through.
  ~TrackReader() {
    ff_.swr_free(&swr_);
    ff_.av_frame_free(&frame_);
    ff_.av_packet_free(&packet_);
    ff_.avcodec_free_context(&codec_);
    ff_.avformat_close_input(&format_);
    if (io_) {
      // Freed through the context and not through the pointer first allocated, since FFmpeg may
      // have swapped the buffer while probing. avio_context_free does not release it.
      ff_.av_freep(&io_->buffer);
      ff_.avio_context_free(&io_);
    }
  }

  // Probes `bytes` (the hint, when FFmpeg knows it, as the format). Errors:
  // the probe's reason alone.
  Status open_memory(std::span<const std::uint8_t> bytes,
                     std::optional<std::string_view> extension_hint) {
    // FFmpeg keeps the raw pointer to this object for its callbacks, so the reader owns it for as
    // long as io_ exists.
    source_ = std::make_unique<MemorySource>(MemorySource{bytes});
    auto* buffer = static_cast<unsigned char*>(ff_.av_malloc(kIoBufferBytes));
    if (!buffer) return fail(av_error_text(AVERROR(ENOMEM)));
    io_ = ff_.avio_alloc_context(buffer, kIoBufferBytes, 0, source_.get(), &MemorySource::read,
                                 nullptr, &MemorySource::seek);
    // Until the context exists nothing else owns the buffer, so it is freed by hand here; from
    // then on the destructor reaches it through io_.
    if (!io_) {
      ff_.av_free(buffer);
      return fail(av_error_text(AVERROR(ENOMEM)));
    }
    format_ = ff_.avformat_alloc_context();
    if (!format_) return fail(av_error_text(AVERROR(ENOMEM)));
    format_->pb = io_;
    // Marks pb as the caller's, so closing the format context leaves io_ for the destructor to
    // free.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Null means detection by content. A hint FFmpeg does not know also gives null, so it acts
    // like no hint at all.
    const AVInputFormat* forced = nullptr;
    if (extension_hint && !extension_hint->empty())
      forced = ff_.av_find_input_format(std::string(*extension_hint).c_str());
    return open_input(nullptr, forced);
  }

  // Opens the file at `path` and probes its content. Errors: FFmpeg's reason alone.
  Status open_path(const std::filesystem::path& path) { return open_input(path.c_str(), nullptr); }

  // Picks the first audio track with a real codec and opens its decoder.
  // Errors: "no decodable track", "missing sample rate", "make decoder: {}".
  Status open_track() {
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      const AVCodecParameters* par = format_->streams[i]->codecpar;
      // Streams such as cover pictures, or audio whose codec was not identified, are passed over:
      // with video, unknown audio and AAC in that order, stream_ becomes 2.
      if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE) {
        stream_ = static_cast<int>(i);
        break;
      }
    }
    if (stream_ < 0) return fail("no decodable track");
    const AVStream* stream = format_->streams[stream_];
    const AVCodecParameters* par = stream->codecpar;
    if (par->sample_rate <= 0) return fail("missing sample rate");
    rate_ = static_cast<std::uint32_t>(par->sample_rate);
    // Kept at 1 or more, because append_mono and FileDecoder::read divide by the channel count.
    channels_ = par->ch_layout.nb_channels > 0 ? par->ch_layout.nb_channels : 1;

    const AVCodec* decoder = ff_.avcodec_find_decoder(par->codec_id);
    if (!decoder) return fail("make decoder: {}", av_error_text(AVERROR_DECODER_NOT_FOUND));
    codec_ = ff_.avcodec_alloc_context3(decoder);
    if (!codec_) return fail("make decoder: {}", av_error_text(AVERROR(ENOMEM)));
    // Codec set-up data stored in the container has to reach the context before avcodec_open2
    // runs.
    if (int rc = ff_.avcodec_parameters_to_context(codec_, par); rc < 0)
      return fail("make decoder: {}", av_error_text(rc));
    if (int rc = ff_.avcodec_open2(codec_, decoder, nullptr); rc < 0)
      return fail("make decoder: {}", av_error_text(rc));
    packet_ = ff_.av_packet_alloc();
    frame_ = ff_.av_frame_alloc();
    if (!packet_ || !frame_) return fail("make decoder: {}", av_error_text(AVERROR(ENOMEM)));
    return {};
  }

  std::uint32_t sample_rate() const { return rate_; }
  int channels() const { return channels_; }

  // The container's stated length, never measured by decoding.
  std::optional<double> duration() const {
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
      return static_cast<double>(format_->duration) / AV_TIME_BASE;
    const AVStream* stream = format_->streams[stream_];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
      return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    return std::nullopt;
  }

  // Appends the next decoded frame's interleaved samples to `out`; false at
  // the end. Damaged packets are skipped. Errors: "decode: {}", "next_packet: {}".
  Result<bool> next(std::vector<float>& out) {
    for (;;) {
      // Output is asked for before more input is fed, since one packet can hold several frames and
      // the decoder may still have some ready.
      int rc = ff_.avcodec_receive_frame(codec_, frame_);
      if (rc == 0) {
        // The result is kept until the frame has been released, so an error return does not leave
        // the frame's data referenced.
        const Result<bool> kept = convert(out);
        ff_.av_frame_unref(frame_);
        VORMA_TRY(kept);
        // The frame lies wholly before a seek target and added nothing, so decoding goes on.
        if (!*kept) continue;
        return true;
      }
      if (rc == AVERROR_EOF) return false;
      // EAGAIN means the decoder wants another packet and INVALIDDATA that it met damaged data;
      // both carry on to the next packet, while other codes end the read.
      if (rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA)
        return fail("decode: {}", av_error_text(rc));
      // No packets follow once draining has begun, so a request for more input counts as the end.
      if (rc == AVERROR(EAGAIN) && draining_) return false;

      rc = ff_.av_read_frame(format_, packet_);
      if (rc == AVERROR_EOF) {
        draining_ = true;
        // A null packet tells the decoder that input is over, and it then releases the frames it
        // was holding back.
        ff_.avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (rc < 0) return fail("next_packet: {}", av_error_text(rc));
      if (packet_->stream_index != stream_) {
        ff_.av_packet_unref(packet_);
        continue;
      }
      rc = ff_.avcodec_send_packet(codec_, packet_);
      // The decoder keeps its own reference to what it accepted, so the packet is released here
      // whatever the result and can be filled again.
      ff_.av_packet_unref(packet_);
      if (rc < 0 && rc != AVERROR_INVALIDDATA && rc != AVERROR(EAGAIN))
        return fail("decode: {}", av_error_text(rc));
    }
  }

  // Repositions at `seconds`; samples decoded before it are dropped so the
  // next sample read is the one at that time. Errors: FFmpeg's reason.
  Status seek(double seconds) {
    const AVStream* stream = format_->streams[stream_];
    // Seconds become microseconds and then stream ticks: 1.5 s is 1,500,000, or 72,000 ticks of
    // 1/48000 s.
    std::int64_t ts =
        ff_.av_rescale_q(static_cast<std::int64_t>(std::llround(seconds * AV_TIME_BASE)),
                         AV_TIME_BASE_Q, stream->time_base);
    // A track's timestamps need not begin at zero. The start is added here and subtracted in
    // frame_start_sample, so skip_to_sample_ counts from the track's beginning.
    if (stream->start_time != AV_NOPTS_VALUE) ts += stream->start_time;
    // Seeking backward asks for a point at or before the target; convert then cuts the surplus,
    // whereas samples missed by landing late could not be recovered. On failure the decoder has
    // not been flushed yet.
    if (int rc = ff_.av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD); rc < 0)
      return fail(av_error_text(rc));
    // Discards frames from the old position and takes the decoder out of its drained state, so
    // seeking works after the end was reached. draining_ has to be cleared along with it.
    ff_.avcodec_flush_buffers(codec_);
    draining_ = false;
    skip_to_sample_ = std::llround(seconds * rate_);
    return {};
  }

private:
  Status open_input(const char* url, const AVInputFormat* forced) {
    if (int rc = ff_.avformat_open_input(&format_, url, forced, nullptr); rc < 0)
      return fail(av_error_text(rc)); // format_ is freed and nulled by FFmpeg
    // Some containers do not state all codec parameters in their header, so FFmpeg reads ahead to
    // fill in the rate and channels open_track relies on.
    if (int rc = ff_.avformat_find_stream_info(format_, nullptr); rc < 0)
      return fail(av_error_text(rc));
    return {};
  }

  // Converts the current frame to interleaved floats in the track's layout;
  // false when the whole frame lies before a seek target.
  Result<bool> convert(std::vector<float>& out) {
    // Built on the first decoded frame, whose sample format and layout it needs, then kept for the
    // frames that follow.
    if (!swr_) VORMA_TRY(make_resampler());
    std::int64_t drop = 0;
    // With a target of 24,000 and frames of 1,024 samples, one starting at 22,528 ends at 23,552
    // and is dropped whole. The next ends at 24,576, so its first 448 samples go and 576 stay.
    if (skip_to_sample_ >= 0) {
      const std::int64_t start = frame_start_sample();
      if (start == AV_NOPTS_VALUE) {
        // A frame without a timestamp cannot be placed against the target, so skipping is given up
        // and the frame is kept whole.
        skip_to_sample_ = -1;
      } else if (start + frame_->nb_samples <= skip_to_sample_) {
        return false;
      } else {
        drop = std::max<std::int64_t>(0, skip_to_sample_ - start);
        skip_to_sample_ = -1;
      }
    }
    const std::size_t begin = out.size();
    // An upper bound, not the exact count: `out` grows to this room first and is cut back to what
    // swr_convert reports.
    const int room = ff_.swr_get_out_samples(swr_, frame_->nb_samples);
    out.resize(begin + static_cast<std::size_t>(std::max(room, 0)) * channels_);
    // Taken after the resize, which may move the storage. Interleaved output has a single plane,
    // so one pointer is enough.
    auto* target = reinterpret_cast<std::uint8_t*>(out.data() + begin);
    const int got = ff_.swr_convert(swr_, &target, room,
                                    const_cast<const std::uint8_t**>(frame_->extended_data),
                                    frame_->nb_samples);
    const std::int64_t frames = std::max(got, 0);
    // Keeps the erase below inside this frame's samples when fewer came out than were to be
    // dropped.
    drop = std::min(drop, frames);
    out.resize(begin + static_cast<std::size_t>(frames) * channels_);
    // Counts are in frames and the vector holds floats, so 448 stereo frames remove 896 elements.
    // Samples that `out` held before this call stay untouched.
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(begin),
              out.begin() + static_cast<std::ptrdiff_t>(begin + drop * channels_));
    return true;
  }

  // Input and output share one rate, so the resampler changes just the sample format, the
  // interleaving and, where they differ, the channel layout.
  Status make_resampler() {
    AVChannelLayout in{};
    // A frame may give a channel count without naming speaker positions, or no count at all. The
    // default layout for the count, or for channels_, stands in, since the resampler needs a
    // definite one.
    if (frame_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame_->ch_layout.nb_channels == 0)
      ff_.av_channel_layout_default(
          &in, frame_->ch_layout.nb_channels > 0 ? frame_->ch_layout.nb_channels : channels_);
    else
      ff_.av_channel_layout_copy(&in, &frame_->ch_layout);
    AVChannelLayout layout{};
    ff_.av_channel_layout_default(&layout, channels_);
    const int rc = ff_.swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_FLT, frame_->sample_rate,
                                           &in, static_cast<AVSampleFormat>(frame_->format),
                                           frame_->sample_rate, 0, nullptr);
    ff_.av_channel_layout_uninit(&in);
    ff_.av_channel_layout_uninit(&layout);
    const int init = rc < 0 ? rc : ff_.swr_init(swr_);
    if (init < 0) {
      // Sets swr_ back to null, so a later convert builds a new resampler and does not use one
      // that failed to initialise.
      ff_.swr_free(&swr_);
      return fail("decode: {}", av_error_text(init));
    }
    return {};
  }

  // Position of the current frame in samples from the track's start, or AV_NOPTS_VALUE when
  // unknown. With a time base of 1/1000, a start of 25 and a timestamp of 525, the 500 ticks left
  // are sample 24,000 at 48 kHz.
  std::int64_t frame_start_sample() const {
    std::int64_t ts = frame_->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    const AVStream* stream = format_->streams[stream_];
    if (stream->start_time != AV_NOPTS_VALUE) ts -= stream->start_time;
    return ff_.av_rescale_q(ts, stream->time_base, AVRational{1, static_cast<int>(rate_)});
  }

  const FfmpegLibrary& ff_;
  std::unique_ptr<MemorySource> source_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_ = -1;
  std::uint32_t rate_ = 0;
  int channels_ = 1;
  // Set once the null packet has been sent; cleared by a seek.
  bool draining_ = false;
  // First sample wanted after a seek, at the track's own rate; -1 when nothing is to be skipped.
  std::int64_t skip_to_sample_ = -1;
};

// Mono by the mean of each whole frame; a trailing incomplete frame is dropped.
void append_mono(std::span<const float> interleaved, int channels, std::vector<float>& out) {
  if (channels <= 1) {
    out.insert(out.end(), interleaved.begin(), interleaved.end());
    return;
  }
  // Integer division leaves out the incomplete frame: 7 floats in 2 channels give 3 frames.
  const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (int c = 0; c < channels; ++c)
      sum += interleaved[f * channels + c];
    out.push_back(sum / static_cast<float>(channels));
  }
}

// Fits decoded frames of varying length to reads of varying length: pending_ holds the latest
// decoded block and pending_pos_ marks how much of it has been handed out. The reader must already
// have its track open, since format and read query it directly.
class FileDecoder final : public MediaDecoder {
public:
  explicit FileDecoder(std::unique_ptr<TrackReader> reader) : reader_(std::move(reader)) {}

  AudioFormat format() const override {
    // An unknown duration is reported as 0.0 here, where probe_audio_file returns an error.
    return {reader_->duration().value_or(0.0), reader_->sample_rate(),
            static_cast<std::uint16_t>(reader_->channels())};
  }

  Status seek(double seconds) override {
    // The reader moves first: if that fails, the buffered samples are still there and reading
    // continues from them.
    VORMA_TRY(reader_->seek(seconds));
    pending_.clear();
    pending_pos_ = 0;
    ended_ = false;
    return {};
  }

  std::size_t read(std::span<float> interleaved) override {
    const auto channels = static_cast<std::size_t>(reader_->channels());
    // Rounded down to whole frames: 1,001 floats in stereo become 1,000, or 500 frames. Decoded
    // blocks hold whole frames too, so a copy does not split one.
    const std::size_t wanted = interleaved.size() / channels * channels;
    std::size_t written = 0;
    while (written < wanted) {
      // A successful refill can still deliver no samples, so the loop checks the buffer again
      // before copying.
      if (pending_pos_ == pending_.size()) {
        if (ended_ || !refill()) break;
        continue;
      }
      const std::size_t n = std::min(wanted - written, pending_.size() - pending_pos_);
      std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pending_pos_), n,
                  interleaved.begin() + static_cast<std::ptrdiff_t>(written));
      pending_pos_ += n;
      written += n;
    }
    return written / channels;
  }

private:
  // Replaces the consumed buffer with the next decoded block. read has no way to return an error,
  // so a failure is logged and handled like the end; ended_ then blocks further attempts until a
  // seek.
  bool refill() {
    pending_.clear();
    pending_pos_ = 0;
    auto more = reader_->next(pending_);
    if (!more) log::warn(kTarget, "Audio decoding stopped early: error={}", more.error().message);
    if (!more || !*more) {
      ended_ = true;
      return false;
    }
    return true;
  }

  std::unique_ptr<TrackReader> reader_;
  std::vector<float> pending_;
  std::size_t pending_pos_ = 0;
  bool ended_ = false;
};

// The trial open separates the two stages: a path the system refuses gives Open with the system's
// text, and what fails afterwards, even loading FFmpeg, gives Decode.
std::expected<std::unique_ptr<TrackReader>, MediaOpenError>
open_file_track(const std::filesystem::path& path) {
  // FFmpeg's own open error would hide the system's reason behind its wording.
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd < 0)
    return std::unexpected(MediaOpenError{
        MediaOpenError::Stage::Open, std::error_code(errno, std::system_category()).message()});
  else
    ::close(fd);
  const auto ff = ffmpeg_library();
  if (!ff)
    return std::unexpected(MediaOpenError{MediaOpenError::Stage::Decode, ff.error().message});
  auto reader = std::make_unique<TrackReader>(**ff);
  Status opened = reader->open_path(path);
  // The track is opened only if the input was, so `opened` carries the first failure.
  if (opened) opened = reader->open_track();
  if (!opened)
    return std::unexpected(MediaOpenError{MediaOpenError::Stage::Decode, opened.error().message});
  return reader;
}

} // namespace

std::string av_error_text(int code) {
  const auto ff = ffmpeg_library();
  // Without the library there is no text to look up, so the bare number is given: -22 reads
  // "FFmpeg error -22".
  if (!ff) return fmt::format("FFmpeg error {}", code);
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  (*ff)->av_strerror(code, text, sizeof text);
  return text;
}

Result<std::vector<float>> decode_audio_file(std::span<const std::uint8_t> bytes,
                                             std::optional<std::string_view> extension_hint) {
  VORMA_ASSIGN_OR_RETURN(const FfmpegLibrary* ff, ffmpeg_library());
  TrackReader reader(*ff);
  if (auto probed = reader.open_memory(bytes, extension_hint); !probed)
    return fail("probe: {}", probed.error().message);
  VORMA_TRY(reader.open_track());
  std::vector<float> mono;
  std::vector<float> interleaved;
  for (;;) {
    // next appends, so samples left from the previous frame would be counted twice. Clearing keeps
    // the storage for reuse.
    interleaved.clear();
    VORMA_ASSIGN_OR_RETURN(const bool more, reader.next(interleaved));
    if (!more) break;
    append_mono(interleaved, reader.channels(), mono);
  }
  if (reader.sample_rate() == kSampleRate) return mono;
  return resample_to_16k(mono, reader.sample_rate());
}

std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t source_rate) {
  // A rate of 0 would make the step 0 and the length a division by zero.
  if (samples.empty() || source_rate == 0) return {};
  // Input samples per output sample. At 44,100 Hz it is 2.75625, so 441 samples become 160, and
  // output 1 lies 0.75625 of the way from sample 2 to sample 3.
  const double step = static_cast<double>(source_rate) / kSampleRate;
  const auto length = static_cast<std::size_t>(std::llround(samples.size() / step));
  std::vector<float> out(length);
  for (std::size_t i = 0; i < length; ++i) {
    const double p = static_cast<double>(i) * step;
    const auto k = static_cast<std::size_t>(std::floor(p));
    const double fraction = p - static_cast<double>(k);
    const float a = k < samples.size() ? samples[k] : 0.0f;
    // Past the last sample there is no right neighbour, so the last value is held.
    const float b = k + 1 < samples.size() ? samples[k + 1] : a;
    out[i] = static_cast<float>(a + (b - a) * fraction);
  }
  return out;
}

std::optional<std::vector<float>> load_pcm_samples(const std::filesystem::path& path) {
  std::error_code ec;
  // Only a definite "not there" gives the empty list. If the check itself fails, the read below
  // decides and reports the cause.
  if (!std::filesystem::exists(path, ec) && !ec) return std::vector<float>{};
  auto bytes = read_file_bytes(path);
  if (!bytes) {
    log::error(kTarget, "Failed to read {}: {}", path.string(), bytes.error().message);
    return std::nullopt;
  }
  // Integer division ignores a trailing partial sample: 10 bytes give 2.
  std::vector<float> samples(bytes->size() / sizeof(float));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint32_t bits = 0;
    // Built from the highest byte down, so the result does not depend on the host's byte order: 00
    // 00 80 3E becomes 0x3E800000, which is 0.25. The cast to unsigned stops a negative char from
    // spreading its sign bits.
    for (int b = 3; b >= 0; --b)
      bits = (bits << 8) | static_cast<std::uint8_t>((*bytes)[i * 4 + static_cast<std::size_t>(b)]);
    std::memcpy(&samples[i], &bits, sizeof bits);
  }
  log::debug(kTarget, "Read {} samples ({:.1f}s) from {}", samples.size(),
             static_cast<double>(samples.size()) / kSampleRate, path.string());
  return samples;
}

Result<std::vector<std::uint8_t>> encode_mp3(std::span<const float> samples, std::uint32_t kbps) {
  VORMA_ASSIGN_OR_RETURN(LameEncoder lame, LameEncoder::open(kbps, /*write_vbr_tag=*/true));
  std::vector<std::uint8_t> bytes;
  if (int rc = lame.encode(samples, bytes); rc < 0)
    return fail("MP3 encode: {}", lame_encode_error_kind(rc));
  // LAME holds back samples until it is flushed, and the tag's totals are complete only after
  // that. The tag is therefore fetched last and laid over the frame reserved for it at the start,
  // leaving the length unchanged.
  if (int rc = lame.flush(bytes); rc < 0) return fail("MP3 flush: {}", lame_encode_error_kind(rc));
  // The tag frame tells decoders the exact length, so a file decodes to the
  // samples it was made of rather than with LAME's delay and padding added.
  if (const auto tag = lame.lametag_frame(); !tag.empty() && tag.size() <= bytes.size())
    std::copy(tag.begin(), tag.end(), bytes.begin());
  return bytes;
}

Status write_mp3_file(const std::filesystem::path& path, std::span<const float> samples) {
  // Encoding finishes before the path is touched, so an encoder error leaves an existing file as
  // it was.
  VORMA_ASSIGN_OR_RETURN(const auto bytes, encode_mp3(samples, 64));
  if (auto written = write_file_bytes(
          path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      !written)
    return fail("write MP3: {}", written.error().message);
  return {};
}

Result<std::vector<float>> decode_audio_path(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail("open {}: {}", path.string(), bytes.error().message);
  std::string hint = path.extension().string();
  // Drops the leading dot, so "song.wav" hints "wav". A name ending in a bare dot gives an empty
  // hint, which open_memory ignores.
  hint = hint.empty() ? "mp3" : hint.substr(1);
  return decode_audio_file(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), hint);
}

std::expected<std::unique_ptr<MediaDecoder>, MediaOpenError>
open_media_decoder(const std::filesystem::path& path) {
  VORMA_ASSIGN_OR_RETURN(auto reader, open_file_track(path));
  return std::make_unique<FileDecoder>(std::move(reader));
}

namespace {

// The played sample count of an MP3 file that opens with an Info frame.
std::optional<std::uint64_t> tagged_mp3_samples(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::array<char, 8192> head{};
  file.read(head.data(), head.size());
  // The file may be shorter than the array, so just the bytes actually read are passed on.
  const auto got = static_cast<std::size_t>(file.gcount());
  return mp3_tagged_sample_count(
      std::span(reinterpret_cast<const std::uint8_t*>(head.data()), got));
}

} // namespace

Result<AudioFormat> probe_audio_file(const std::filesystem::path& path) {
  auto reader = open_file_track(path);
  if (!reader) {
    const char* stage = reader.error().stage == MediaOpenError::Stage::Open ? "open" : "decode";
    return fail("{} {}: {}", stage, path.string(), reader.error().text);
  }
  // A stated duration is required first; the tag can only refine it. For example, 160,000 tagged
  // samples at 16,000 Hz replace it with exactly 10 s.
  auto duration = (*reader)->duration();
  if (!duration) return fail("no duration metadata for {}", path.string());
  // The container's duration counts whole frames, LAME's delay and padding
  // included; an Info frame gives the length a decoder actually plays.
  if (const auto rate = (*reader)->sample_rate(); rate > 0)
    if (const auto samples = tagged_mp3_samples(path))
      duration = static_cast<double>(*samples) / rate;
  return AudioFormat{*duration, (*reader)->sample_rate(),
                     static_cast<std::uint16_t>((*reader)->channels())};
}

} // namespace vorma::app::audio
