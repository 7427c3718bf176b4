#include "app/engine/import/decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>
#include <system_error>

#include "app/audio/codec.h"
#include "app/audio/ffmpeg_library.h"
#include "app/engine/import/header_sniff.h"
#include "app/engine/import/resample_stage.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::import";
constexpr int kReadBufferBytes = 64 * 1024;
__extension__ typedef unsigned __int128 Wide;

// Only the demuxers of the containers we decode may read the file: anything
// else (AIFF, CAF, ASF, HEIF, ...) fails the probe and is named by its header.
constexpr const char* kDecodedDemuxers = "wav,mp3,flac,ogg,matroska,mov,aac";

using audio::av_error_text;

std::string system_error_text(int code) {
  return std::error_code(code, std::system_category()).message();
}

// The open file the demuxer reads through its own buffer.
struct FileSource {
  int fd = -1;

  static int read(void* opaque, std::uint8_t* buffer, int size) {
    const int fd = static_cast<FileSource*>(opaque)->fd;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, static_cast<std::size_t>(size));
      if (n > 0) return static_cast<int>(n);
      if (n == 0) return AVERROR_EOF;
      if (errno != EINTR) return AVERROR(errno);
    }
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    const int fd = static_cast<FileSource*>(opaque)->fd;
    if (whence & AVSEEK_SIZE) {
      struct stat info {};
      return ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
  }
};

// What the probe gives the demuxer as the file's name: the path, whose
// extension hints at the container, unless that extension is not text.
std::string probe_name(const std::filesystem::path& path) {
  if (is_valid_utf8(path.extension().string())) return path.string();
  return (path.parent_path() / path.stem()).string();
}

// `ticks` of `time_base` in milliseconds, 0 when either is missing;
// saturates rather than wraps.
std::uint64_t ticks_to_ms(std::int64_t ticks, AVRational time_base) {
  if (ticks == AV_NOPTS_VALUE || ticks <= 0) return 0;
  if (time_base.num <= 0 || time_base.den <= 0) return 0;
  const Wide ms = static_cast<Wide>(ticks) * static_cast<unsigned>(time_base.num) * 1000u /
                  static_cast<unsigned>(time_base.den);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return ms > kMax ? kMax : static_cast<std::uint64_t>(ms);
}

// The track's declared length; Matroska declares it for the whole file only.
std::uint64_t declared_ms(const AVFormatContext& format, const AVStream& stream) {
  if (const std::uint64_t track = ticks_to_ms(stream.duration, stream.time_base)) return track;
  return ticks_to_ms(format.duration, AVRational{1, AV_TIME_BASE});
}

// Mono by the mean of each whole frame.
void mix_to_mono(std::span<const float> interleaved, int channels, std::vector<float>& mono) {
  mono.clear();
  if (channels <= 1) {
    mono.assign(interleaved.begin(), interleaved.end());
    return;
  }
  const auto c = static_cast<std::size_t>(channels);
  const std::size_t frames = interleaved.size() / c;
  mono.resize(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::size_t k = 0; k < c; ++k)
      sum += interleaved[f * c + k];
    mono[f] = sum / static_cast<float>(channels);
  }
}

enum class PacketEnd { Continue, Stop };

} // namespace

struct ImportDecoder::State {
  const audio::FfmpegLibrary& ff;
  FileSource source;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // Sample format conversion only (same rate, same channels), rebuilt when a
  // decoded frame's format, layout or rate changes.
  SwrContext* to_float = nullptr;
  int converted_format = -1;
  int converted_rate = 0;
  AVChannelLayout converted_layout{};

  int track = -1;
  std::uint32_t declared_rate = 0;
  std::uint64_t duration_ms = 0;
  bool finished = false;
  std::optional<ResampleStage> stage;
  std::vector<float> interleaved;
  std::vector<float> mono;

  explicit State(const audio::FfmpegLibrary& functions) : ff(functions) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    ff.swr_free(&to_float);
    ff.av_channel_layout_uninit(&converted_layout);
    ff.av_frame_free(&frame);
    ff.av_packet_free(&packet);
    ff.avcodec_free_context(&codec);
    ff.avformat_close_input(&format);
    if (io) {
      ff.av_freep(&io->buffer);
      ff.avio_context_free(&io);
    }
    if (source.fd >= 0) ::close(source.fd);
  }

  // Opens and probes; the error is the probe's own reason.
  std::expected<void, std::string> probe(const std::filesystem::path& path) {
    auto* buffer = static_cast<unsigned char*>(ff.av_malloc(kReadBufferBytes));
    if (!buffer) return std::unexpected(av_error_text(AVERROR(ENOMEM)));
    io = ff.avio_alloc_context(buffer, kReadBufferBytes, 0, &source, &FileSource::read, nullptr,
                               &FileSource::seek);
    if (!io) {
      ff.av_free(buffer);
      return std::unexpected(av_error_text(AVERROR(ENOMEM)));
    }
    format = ff.avformat_alloc_context();
    if (!format) return std::unexpected(av_error_text(AVERROR(ENOMEM)));
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    ff.av_dict_set(&options, "format_whitelist", kDecodedDemuxers, 0);
    const int opened = ff.avformat_open_input(&format, probe_name(path).c_str(), nullptr, &options);
    ff.av_dict_free(&options);
    if (opened < 0) return std::unexpected(av_error_text(opened)); // format freed and nulled
    if (const int rc = ff.avformat_find_stream_info(format, nullptr); rc < 0)
      return std::unexpected(av_error_text(rc));
    return {};
  }

  // The first track that declares a sample rate; else the default track.
  std::expected<void, std::string> choose_track() {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      if (format->streams[i]->codecpar->sample_rate > 0) {
        track = static_cast<int>(i);
        break;
      }
    }
    if (track < 0) {
      // The container's default track is one of its tracks, so there is
      // one whenever there are any; none of them declares a rate.
      if (ff.av_find_default_stream_index(format) < 0)
        return std::unexpected(std::string("No audio track found"));
      return std::unexpected(std::string("Unknown sample rate"));
    }
    const AVStream& stream = *format->streams[track];
    declared_rate = static_cast<std::uint32_t>(stream.codecpar->sample_rate);
    duration_ms = declared_ms(*format, stream);
    return {};
  }

  std::expected<void, std::string> open_codec(const std::filesystem::path& path) {
    const AVCodecParameters* parameters = format->streams[track]->codecpar;
    const auto refuse = [&](int rc) {
      log::warn(kTarget, "import: no decoder for codec {}: {}",
                ff.avcodec_get_name(parameters->codec_id), av_error_text(rc));
      return std::unexpected(unrecognised_file_sentence(path));
    };
    const AVCodec* decoder = ff.avcodec_find_decoder(parameters->codec_id);
    if (!decoder) return refuse(AVERROR_DECODER_NOT_FOUND);
    codec = ff.avcodec_alloc_context3(decoder);
    if (!codec) return refuse(AVERROR(ENOMEM));
    if (const int rc = ff.avcodec_parameters_to_context(codec, parameters); rc < 0)
      return refuse(rc);
    if (const int rc = ff.avcodec_open2(codec, decoder, nullptr); rc < 0) return refuse(rc);
    packet = ff.av_packet_alloc();
    frame = ff.av_frame_alloc();
    if (!packet || !frame) return refuse(AVERROR(ENOMEM));
    return {};
  }

  // The current frame as interleaved floats in `interleaved`; false (logged)
  // when the conversion fails.
  bool convert_frame() {
    AVChannelLayout layout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      ff.av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
    else
      ff.av_channel_layout_copy(&layout, &frame->ch_layout);
    const bool same = to_float && converted_format == frame->format &&
                      converted_rate == frame->sample_rate &&
                      ff.av_channel_layout_compare(&converted_layout, &layout) == 0;
    if (!same) {
      ff.swr_free(&to_float);
      int rc = ff.swr_alloc_set_opts2(&to_float, &layout, AV_SAMPLE_FMT_FLT, frame->sample_rate,
                                      &layout, static_cast<AVSampleFormat>(frame->format),
                                      frame->sample_rate, 0, nullptr);
      if (rc >= 0) rc = ff.swr_init(to_float);
      if (rc < 0) {
        ff.swr_free(&to_float);
        ff.av_channel_layout_uninit(&layout);
        log::warn(kTarget, "import: decode error (stopping): {}", av_error_text(rc));
        return false;
      }
      converted_format = frame->format;
      converted_rate = frame->sample_rate;
      ff.av_channel_layout_uninit(&converted_layout);
      ff.av_channel_layout_copy(&converted_layout, &layout);
    }
    const int channels = layout.nb_channels;
    ff.av_channel_layout_uninit(&layout);
    const int room = ff.swr_get_out_samples(to_float, frame->nb_samples);
    interleaved.resize(static_cast<std::size_t>(std::max(room, 0)) *
                       static_cast<std::size_t>(channels));
    auto* target = reinterpret_cast<std::uint8_t*>(interleaved.data());
    const int got =
        ff.swr_convert(to_float, &target, room,
                       const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0) {
      log::warn(kTarget, "import: decode error (stopping): {}", av_error_text(got));
      return false;
    }
    interleaved.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(channels));
    return true;
  }

  // Mixes, resamples and appends the current frame's audio to `block`.
  PacketEnd take_frame(std::vector<float>& block) {
    if (frame->nb_samples <= 0 || frame->ch_layout.nb_channels <= 0) return PacketEnd::Continue;
    if (!convert_frame()) return PacketEnd::Stop;
    mix_to_mono(interleaved, frame->ch_layout.nb_channels, mono);
    if (mono.empty()) return PacketEnd::Continue;
    if (!stage) {
      const auto rate = static_cast<std::uint32_t>(std::max(frame->sample_rate, 0));
      auto created = ResampleStage::create(rate);
      if (!created) {
        log::error(kTarget, "import: cannot resample {} Hz audio to {} Hz: {}", rate, kEngineRate,
                   created.error().message);
        return PacketEnd::Stop;
      }
      stage.emplace(std::move(*created));
    }
    stage->push(mono, block);
    return PacketEnd::Continue;
  }

  // Takes every frame the decoder has ready. Malformed data ends this
  // packet's frames; any other error stops the file.
  PacketEnd receive_frames(std::vector<float>& block) {
    for (;;) {
      const int rc = ff.avcodec_receive_frame(codec, frame);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return PacketEnd::Continue;
      if (rc == AVERROR_INVALIDDATA) {
        log::warn(kTarget, "import: decode error (skipping packet): {}", av_error_text(rc));
        return PacketEnd::Continue;
      }
      if (rc < 0) {
        log::warn(kTarget, "import: decode error (stopping): {}", av_error_text(rc));
        return PacketEnd::Stop;
      }
      const PacketEnd end = take_frame(block);
      ff.av_frame_unref(frame);
      if (end == PacketEnd::Stop) return end;
    }
  }

  // The end of the file: the decoder's remaining frames (unless it failed),
  // then the resampler's flush.
  Next finish(std::vector<float> block, bool drain) {
    if (drain && ff.avcodec_send_packet(codec, nullptr) >= 0) (void)receive_frames(block);
    finished = true;
    if (stage) stage->flush(block);
    if (block.empty()) return {};
    return {Step::Block, std::move(block)};
  }

  Next next_block() {
    if (finished) return {};
    for (;;) {
      const int read = ff.av_read_frame(format, packet);
      if (read == AVERROR_EOF) return finish({}, /*drain=*/true);
      if (read < 0) {
        log::warn(kTarget, "import: packet read stopped: {}", av_error_text(read));
        return finish({}, /*drain=*/true);
      }
      if (packet->stream_index != track) {
        ff.av_packet_unref(packet);
        continue;
      }
      const int sent = ff.avcodec_send_packet(codec, packet);
      ff.av_packet_unref(packet);
      if (sent == AVERROR_INVALIDDATA) {
        log::warn(kTarget, "import: decode error (skipping packet): {}", av_error_text(sent));
        return {Step::Nothing, {}};
      }
      if (sent < 0) {
        log::warn(kTarget, "import: decode error (stopping): {}", av_error_text(sent));
        return finish({}, /*drain=*/false);
      }
      std::vector<float> block;
      if (receive_frames(block) == PacketEnd::Stop) return finish(std::move(block), false);
      if (block.empty()) return {Step::Nothing, {}};
      return {Step::Block, std::move(block)};
    }
  }
};

std::expected<ImportDecoder, std::string> ImportDecoder::open(const std::filesystem::path& path) {
  const auto started = std::chrono::steady_clock::now();
  const auto ff = audio::ffmpeg_library();
  if (!ff) return std::unexpected(ff.error().message);
  auto state = std::make_unique<State>(**ff);
  // Non-blocking so that a FIFO cannot hold the import forever; only regular
  // files are read at all.
  state->source.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (state->source.fd < 0)
    return std::unexpected(fmt::format("Failed to open audio file: {}", system_error_text(errno)));
  struct stat info {};
  if (::fstat(state->source.fd, &info) != 0)
    return std::unexpected(fmt::format("Failed to open audio file: {}", system_error_text(errno)));
  if (S_ISDIR(info.st_mode))
    return std::unexpected(fmt::format("Failed to open audio file: {}", system_error_text(EISDIR)));
  if (!S_ISREG(info.st_mode))
    return std::unexpected(std::string("Failed to open audio file: not a regular file"));

  if (auto probed = state->probe(path); !probed) {
    // Close before the header is read again.
    state.reset();
    return std::unexpected(unreadable_file_sentence(path, probed.error()));
  }
  VORMA_TRY(state->choose_track());
  VORMA_TRY(state->open_codec(path));
  log::info(kTarget, "import: probed ok in {} — {} ms of audio declared",
            duration_text(std::chrono::steady_clock::now() - started), state->duration_ms);
  return ImportDecoder(std::move(state));
}

ImportDecoder::ImportDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
ImportDecoder::ImportDecoder(ImportDecoder&&) noexcept = default;
ImportDecoder& ImportDecoder::operator=(ImportDecoder&&) noexcept = default;
ImportDecoder::~ImportDecoder() = default;

std::uint64_t ImportDecoder::declared_duration_ms() const { return state_->duration_ms; }
std::uint32_t ImportDecoder::declared_sample_rate() const { return state_->declared_rate; }
bool ImportDecoder::finished() const { return !state_ || state_->finished; }
ImportDecoder::Next ImportDecoder::next_block() {
  if (!state_) return {};
  return state_->next_block();
}

} // namespace vorma::app::engine
