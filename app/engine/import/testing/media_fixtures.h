// Audio and video files made at test time in a test's own folder, by sox,
// ffmpeg and espeak-ng: tones at any rate, silence, speech, and the same
// audio in every container the importer reads (and a few it refuses).
//
//   vorma::testing::TempFolder dir("vorma-import");
//   ASSERT_TRUE(make_tone_wav(dir.path() / "a.wav", 48000, 48000));  // 1 s at 48 kHz
//   ASSERT_TRUE(encode_with_ffmpeg(dir.path() / "a.wav", dir.path() / "a.m4a", "-c:a aac"));
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::engine::testing {

namespace internal {
inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }
inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
inline const std::string kFfmpeg = "ffmpeg -hide_banner -nostdin -loglevel error -y ";
} // namespace internal

// sox runs with -D throughout: no dither, so silence stays exactly silent.

// `frames` of a sine tone (amplitude 0.5) as a 16-bit WAV at `rate`, every
// channel the same.
inline bool make_tone_wav(const std::filesystem::path& wav, std::size_t frames, int rate,
                          int channels = 1, double hertz = 440.0) {
  return internal::run("sox -D -r " + std::to_string(rate) + " -c 1 -n -b 16 -c " +
                       std::to_string(channels) + " " + internal::quoted(wav) + " synth " +
                       std::to_string(frames) + "s sine " + std::to_string(hertz) + " vol 0.5");
}

// A stereo 16-bit WAV whose left channel is the tone of `make_tone_wav` and
// whose right channel is silent.
inline bool make_right_silent_stereo_wav(const std::filesystem::path& wav, std::size_t frames,
                                         int rate) {
  return internal::run("sox -D -r " + std::to_string(rate) + " -c 1 -n -b 16 -c 2 " +
                       internal::quoted(wav) + " synth " + std::to_string(frames) +
                       "s sine 440 vol 0.5 remix 1 0");
}

// `seconds` of digital silence as a 16-bit mono WAV.
inline bool make_silence_wav(const std::filesystem::path& wav, double seconds, int rate = 16000) {
  return internal::run("sox -D -r " + std::to_string(rate) + " -c 1 -n -b 16 " +
                       internal::quoted(wav) + " trim 0 " + std::to_string(seconds));
}

// `text` spoken by espeak-ng, as its own 22.05 kHz mono WAV.
inline bool make_speech_wav(const std::filesystem::path& wav, std::string_view text) {
  std::string safe(text);
  for (char& c : safe)
    if (c == '\'') c = ' ';
  return internal::run("espeak-ng -w " + internal::quoted(wav) + " '" + safe + "'");
}

// `phrases` spoken one after another with `pause_seconds` of silence after
// each, at 16 kHz mono.
inline bool make_speech_with_pauses(const std::filesystem::path& wav,
                                    const std::vector<std::string>& phrases, double pause_seconds) {
  const auto folder = wav.parent_path();
  const auto stem = wav.stem().string();
  // espeak-ng speaks at 22.05 kHz mono; sox joins only files of one format.
  const auto pause = folder / (stem + ".pause.wav");
  if (phrases.empty() || !make_silence_wav(pause, pause_seconds, 22050)) return false;
  std::vector<std::filesystem::path> parts;
  std::string inputs;
  bool ok = true;
  for (std::size_t i = 0; ok && i < phrases.size(); ++i) {
    parts.push_back(folder / (stem + ".part" + std::to_string(i) + ".wav"));
    ok = make_speech_wav(parts.back(), phrases[i]);
    inputs += internal::quoted(parts.back()) + " " + internal::quoted(pause) + " ";
  }
  ok = ok && internal::run("sox -D " + inputs + "-r 16000 -c 1 -b 16 " + internal::quoted(wav) +
                           " gain -n -3");
  for (const auto& part : parts)
    std::filesystem::remove(part);
  std::filesystem::remove(pause);
  return ok;
}

// `in` re-encoded into `out` by ffmpeg with `codec_args` ("-c:a aac"); the
// container follows `out`'s extension.
inline bool encode_with_ffmpeg(const std::filesystem::path& in, const std::filesystem::path& out,
                               std::string_view codec_args) {
  return internal::run(internal::kFfmpeg + "-i " + internal::quoted(in) + " " +
                       std::string(codec_args) + " " + internal::quoted(out));
}

inline bool make_mp3(const std::filesystem::path& in, const std::filesystem::path& mp3) {
  return encode_with_ffmpeg(in, mp3, "-c:a libmp3lame -b:a 64k");
}
inline bool make_flac(const std::filesystem::path& in, const std::filesystem::path& flac) {
  return encode_with_ffmpeg(in, flac, "-c:a flac");
}
inline bool make_aac_m4a(const std::filesystem::path& in, const std::filesystem::path& m4a) {
  return encode_with_ffmpeg(in, m4a, "-c:a aac -b:a 64k");
}
inline bool make_vorbis_ogg(const std::filesystem::path& in, const std::filesystem::path& ogg) {
  return encode_with_ffmpeg(in, ogg, "-c:a libvorbis");
}
inline bool make_aiff(const std::filesystem::path& in, const std::filesystem::path& aiff) {
  return internal::run("sox " + internal::quoted(in) + " -t aiff " + internal::quoted(aiff));
}

// A video (MPEG-4 part 2, 64×64 black) whose first track is the picture and
// whose second is `in`'s audio; MP4 or MKV by `out`'s extension.
inline bool make_video_first(const std::filesystem::path& in, const std::filesystem::path& out) {
  const std::string audio = out.extension() == ".mkv" ? "-c:a flac" : "-c:a aac -b:a 64k";
  return internal::run(internal::kFfmpeg + "-f lavfi -i color=c=black:s=64x64:r=10 -i " +
                       internal::quoted(in) + " -map 0:v -map 1:a -c:v mpeg4 " + audio +
                       " -shortest " + internal::quoted(out));
}

// One second of picture only: a container whose tracks declare no sample rate.
inline bool make_video_only(const std::filesystem::path& out) {
  return internal::run(internal::kFfmpeg + "-f lavfi -i color=c=black:s=64x64:r=10 -t 1 " +
                       "-c:v mpeg4 " + internal::quoted(out));
}

// `in` as AAC in an MP4 whose movie header lies after the media data, cut to
// the first half of its bytes: the header is lost.
inline bool make_truncated_mp4(const std::filesystem::path& in, const std::filesystem::path& mp4) {
  if (!make_aac_m4a(in, mp4)) return false;
  std::error_code error;
  const auto size = std::filesystem::file_size(mp4, error);
  if (error) return false;
  std::filesystem::resize_file(mp4, size / 2, error);
  return !error;
}

// Writes `bytes` as the whole file.
inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every sample of an audio file sox reads, as 32-bit floats, channels
// interleaved; empty when sox fails.
inline std::vector<float> read_samples_with_sox(const std::filesystem::path& audio) {
  const std::filesystem::path raw = audio.string() + ".f32";
  std::vector<float> samples;
  if (!internal::run("sox " + internal::quoted(audio) + " -t raw -e floating-point -b 32 " +
                     internal::quoted(raw)))
    return samples;
  std::ifstream in(raw, std::ios::binary);
  in.seekg(0, std::ios::end);
  samples.resize(static_cast<std::size_t>(in.tellg()) / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(samples.data()),
          static_cast<std::streamsize>(samples.size() * sizeof(float)));
  std::filesystem::remove(raw);
  return samples;
}

} // namespace vorma::app::engine::testing
