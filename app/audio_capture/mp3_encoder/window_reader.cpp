/*
 * Reads a time window of the live MP3 stream through the audio library at this stream's fixed byte
 * rate, and turns an error into a logged warning and an empty optional.
 */
#include "app/audio_capture/mp3_encoder/window_reader.h"

#include "app/audio/mp3_window.h"
#include "vorma-core/log.h"

namespace vorma::app::audio_capture::mp3_encoder {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio_capture";

} // namespace

std::optional<std::vector<float>> read_data_window(const std::filesystem::path& file, double start,
                                                   double end) {
  auto window = audio::read_mp3_window(file, {.bytes_per_second = kDataBytesPerSecond}, start, end);
  if (!window) {
    log::warn(kTarget, "voiceref: window decode of {} failed: {}", file.string(),
              window.error().message);
    return std::nullopt;
  }
  // `*window` is an lvalue, so without the move the samples would be copied.
  return std::move(*window);
}

SampleWindowReader sample_window_reader() { return read_data_window; }

} // namespace vorma::app::audio_capture::mp3_encoder
