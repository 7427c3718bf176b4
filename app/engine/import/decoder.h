// The file side of an import: opens and probes an audio or video file, picks
// its audio track, words every way a file can be unusable as one sentence,
// and decodes the track packet by packet into 16 kHz mono float blocks.
//
//   auto decoder = ImportDecoder::open(path);        // error: the sentence to show
//   while (!decoder->finished()) {
//     auto next = decoder->next_block();
//     if (next.step == ImportDecoder::Step::End) break;
//     feed(std::move(next.block));                   // empty for Step::Nothing
//   }
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::engine {

// "Supported audio: WAV, MP3, FLAC, AAC/M4A, OGG Vorbis. Supported video
// (audio track only): MP4, MOV, MKV."
inline constexpr std::string_view kSupportedFormatsSentence =
    "Supported audio: WAV, MP3, FLAC, AAC/M4A, OGG Vorbis. Supported video (audio track only): "
    "MP4, MOV, MKV.";

class ImportDecoder {
public:
  enum class Step { Block, Nothing, End };
  struct Next {
    Step step = Step::End;
    std::vector<float> block; // 16 kHz mono; filled for Step::Block
  };

  // Probes the file and opens its decoder; the error is the rejection
  // sentence ("Failed to open audio file: {}", "No audio track found",
  // "Unknown sample rate", "Unsupported file. {}", "Unsupported file: {}. {}",
  // "This file could not be read. It may be incomplete or damaged.", "This
  // file couldn't be read. It may be damaged or not really {} file.", and
  // "Failed to load <library>: {}" where FFmpeg is not installed).
  static std::expected<ImportDecoder, std::string> open(const std::filesystem::path& path);

  ImportDecoder(ImportDecoder&&) noexcept;
  ImportDecoder& operator=(ImportDecoder&&) noexcept;
  ~ImportDecoder(); // closes the file

  std::uint64_t declared_duration_ms() const; // 0 when the container does not say
  std::uint32_t declared_sample_rate() const;
  bool finished() const;

  // The next packet's 16 kHz output. At the end of the stream (or after a
  // fatal error) it flushes the resampler: the last block comes as Step::Block
  // with `finished()` set, or Step::End when there is none.
  Next next_block();

  struct State;

private:
  explicit ImportDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

} // namespace vorma::app::engine
