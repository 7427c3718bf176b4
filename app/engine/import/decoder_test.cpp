#include "app/engine/import/decoder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <string>

#include "app/engine/import/testing/media_fixtures.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using namespace std::string_literals;

std::uint64_t ceil_16k(std::uint64_t frames, std::uint64_t rate) {
  return (frames * 16000 + rate - 1) / rate;
}

struct Decoded {
  std::vector<float> samples;
  std::vector<std::size_t> blocks; // length of every block, in order
  int nothings = 0;
  bool last_was_flush = false; // the final call gave a block
};

Decoded decode_all(ImportDecoder& decoder) {
  Decoded out;
  while (!decoder.finished()) {
    auto next = decoder.next_block();
    if (next.step == ImportDecoder::Step::End) break;
    if (next.step == ImportDecoder::Step::Nothing) {
      EXPECT_TRUE(next.block.empty());
      ++out.nothings;
      continue;
    }
    EXPECT_FALSE(next.block.empty());
    out.blocks.push_back(next.block.size());
    out.last_was_flush = decoder.finished();
    out.samples.insert(out.samples.end(), next.block.begin(), next.block.end());
  }
  EXPECT_TRUE(decoder.finished());
  EXPECT_EQ(decoder.next_block().step, ImportDecoder::Step::End);
  return out;
}

// How many frames FFmpeg's own tool decodes from the file's first audio
// track, at the file's rate.
std::size_t reference_frames(const fs::path& file) {
  const fs::path raw = file.string() + ".ref.f32";
  const std::string command = "ffmpeg -hide_banner -nostdin -loglevel error -y -i '" +
                              file.string() + "' -map 0:a:0 -ac 1 -f f32le '" + raw.string() + "'";
  if (std::system(command.c_str()) != 0) return 0;
  const auto bytes = fs::file_size(raw);
  fs::remove(raw);
  return bytes / sizeof(float);
}

float peak(std::span<const float> samples) {
  float top = 0;
  for (const float s : samples)
    top = std::max(top, std::fabs(s));
  return top;
}

class ImportDecoderTest : public ::testing::Test {
protected:
  vorma::testing::TempFolder dir{"vorma-import-decode"};
  fs::path at(const std::string& name) const { return dir.path() / name; }
};

struct FormatCase {
  const char* name;
  const char* file;
  int rate;
  std::function<bool(const fs::path& wav, const fs::path& out)> make; // null: the WAV itself
};

class ImportFormats : public ImportDecoderTest, public ::testing::WithParamInterface<FormatCase> {};

// Every container and codec we accept decodes to exactly ceil(n × 16000 /
// rate) frames of its n decoded frames, with the tone's level kept.
TEST_P(ImportFormats, DecodesToTheExactLength) {
  const FormatCase& c = GetParam();
  const std::size_t frames = static_cast<std::size_t>(c.rate) * 5 / 2 + 37;
  const fs::path wav = at("source.wav");
  ASSERT_TRUE(make_tone_wav(wav, frames, c.rate));
  const fs::path file = c.make ? at(c.file) : wav;
  if (c.make) {
    ASSERT_TRUE(c.make(wav, file));
  }
  const std::size_t decoded_frames = reference_frames(file);
  ASSERT_GT(decoded_frames, 0u);
  // Lossy codecs may keep some of the encoder's padding.
  EXPECT_NEAR(static_cast<double>(decoded_frames), static_cast<double>(frames), c.rate * 0.06);

  auto decoder = ImportDecoder::open(file);
  ASSERT_TRUE(decoder) << decoder.error();
  EXPECT_EQ(decoder->declared_sample_rate(), static_cast<std::uint32_t>(c.rate));
  // Matroska declares the whole file, whose picture may run a frame longer.
  EXPECT_NEAR(static_cast<double>(decoder->declared_duration_ms()), 2500.0, 150.0);
  const Decoded out = decode_all(*decoder);
  EXPECT_EQ(out.samples.size(), ceil_16k(decoded_frames, c.rate));
  EXPECT_NEAR(peak(out.samples), 0.5, 0.06);
}

INSTANTIATE_TEST_SUITE_P(
    ImportDecoder, ImportFormats,
    ::testing::Values(FormatCase{"wav_16k", "", 16000, nullptr},
                      FormatCase{"wav_44k", "", 44100, nullptr},
                      FormatCase{"wav_48k", "", 48000, nullptr},
                      FormatCase{"mp3", "a.mp3", 44100, make_mp3},
                      FormatCase{"flac", "a.flac", 48000, make_flac},
                      FormatCase{"aac_m4a", "a.m4a", 44100, make_aac_m4a},
                      FormatCase{"vorbis_ogg", "a.ogg", 48000, make_vorbis_ogg},
                      FormatCase{"adts_aac", "a.aac", 48000,
                                 [](const fs::path& in, const fs::path& out) {
                                   return encode_with_ffmpeg(in, out, "-c:a aac -f adts");
                                 }},
                      FormatCase{"mp4_video_first", "v.mp4", 48000, make_video_first},
                      FormatCase{"mov_video_first", "v.mov", 44100, make_video_first},
                      FormatCase{"mkv_video_first", "v.mkv", 44100, make_video_first}),
    [](const auto& info) { return std::string(info.param.name); });

// 16 kHz audio is not resampled: each packet's block holds exactly its
// samples, and the end brings no block of its own.
TEST_F(ImportDecoderTest, SixteenKilohertzPassesThroughPacketByPacket) {
  const fs::path wav = at("a.wav");
  ASSERT_TRUE(make_tone_wav(wav, 40000, 16000));
  auto decoder = ImportDecoder::open(wav);
  ASSERT_TRUE(decoder) << decoder.error();
  EXPECT_EQ(decoder->declared_duration_ms(), 2500u);
  const Decoded out = decode_all(*decoder);
  EXPECT_EQ(out.samples, read_samples_with_sox(wav));
  EXPECT_GT(out.blocks.size(), 4u);
  EXPECT_EQ(out.nothings, 0);
  EXPECT_FALSE(out.last_was_flush);
}

// 48 kHz input is resampled in 12000-frame chunks: packets smaller than that
// yield nothing until a chunk is full, and the flush brings the rest.
TEST_F(ImportDecoderTest, ResampledInputComesInChunksAndEndsWithTheFlush) {
  const fs::path wav = at("a.wav");
  ASSERT_TRUE(make_tone_wav(wav, 100000, 48000));
  auto decoder = ImportDecoder::open(wav);
  ASSERT_TRUE(decoder) << decoder.error();
  const Decoded out = decode_all(*decoder);
  EXPECT_GT(out.nothings, 0);
  EXPECT_TRUE(out.last_was_flush);
  EXPECT_EQ(out.samples.size(), ceil_16k(100000, 48000));
}

TEST_F(ImportDecoderTest, TwoHundredHertzUsesTheSmallestChunk) {
  const fs::path wav = at("low.wav");
  ASSERT_TRUE(make_tone_wav(wav, 1001, 200, 1, 20.0));
  auto decoder = ImportDecoder::open(wav);
  ASSERT_TRUE(decoder) << decoder.error();
  EXPECT_EQ(decoder->declared_sample_rate(), 200u);
  EXPECT_EQ(decode_all(*decoder).samples.size(), 1001u * 80);
}

// Each frame is the mean of its channels.
TEST_F(ImportDecoderTest, StereoWithASilentRightChannelGivesHalfTheLeft) {
  const fs::path wav = at("stereo.wav");
  ASSERT_TRUE(make_right_silent_stereo_wav(wav, 16000, 16000));
  const auto interleaved = read_samples_with_sox(wav);
  ASSERT_EQ(interleaved.size(), 32000u);
  auto decoder = ImportDecoder::open(wav);
  ASSERT_TRUE(decoder) << decoder.error();
  const Decoded out = decode_all(*decoder);
  ASSERT_EQ(out.samples.size(), 16000u);
  for (std::size_t i = 0; i < out.samples.size(); ++i)
    ASSERT_FLOAT_EQ(out.samples[i], interleaved[2 * i] / 2) << i;
  EXPECT_NEAR(peak(out.samples), 0.25, 0.01);
}

// A packet the codec finds malformed is skipped; the packets after it are
// decoded as usual.
TEST_F(ImportDecoderTest, MalformedPacketIsSkippedAndDecodingGoesOn) {
  const fs::path wav = at("a.wav");
  ASSERT_TRUE(make_tone_wav(wav, 16000 * 4, 16000));
  const fs::path mkv = at("a.mkv");
  // One FLAC frame per 4096 samples, each its own Matroska block.
  ASSERT_TRUE(encode_with_ffmpeg(wav, mkv, "-c:a flac -frame_size 4096"));
  std::string bytes = vorma::testing::read_file(mkv);
  // Overwrite a frame's sync code in the middle of the file.
  const std::size_t from = bytes.size() / 2;
  const std::size_t sync = bytes.find("\xFF\xF8"s, from);
  ASSERT_NE(sync, std::string::npos);
  bytes[sync] = 0;
  bytes[sync + 1] = 0;
  write_bytes(mkv, bytes);

  vorma::testing::LogCapture logs;
  auto decoder = ImportDecoder::open(mkv);
  ASSERT_TRUE(decoder) << decoder.error();
  const Decoded out = decode_all(*decoder);
  EXPECT_TRUE(logs.contains("import: decode error (skipping packet): "));
  EXPECT_EQ(out.nothings, 1);
  EXPECT_EQ(out.samples.size(), 16000u * 4 - 4096);
}

// A file cut short after its header decodes what is there.
TEST_F(ImportDecoderTest, FileCutShortAfterItsHeaderEndsEarly) {
  const fs::path wav = at("a.wav");
  ASSERT_TRUE(make_tone_wav(wav, 48000, 16000));
  const fs::path flac = at("a.flac");
  ASSERT_TRUE(make_flac(wav, flac));
  fs::resize_file(flac, fs::file_size(flac) / 2);
  auto decoder = ImportDecoder::open(flac);
  ASSERT_TRUE(decoder) << decoder.error();
  const Decoded out = decode_all(*decoder);
  EXPECT_GT(out.samples.size(), 8000u);
  EXPECT_LT(out.samples.size(), 40000u);
}

struct RejectCase {
  const char* name;
  std::function<fs::path(const fs::path& dir, const fs::path& wav)> make; // empty path: failed
  std::string sentence;
};

class ImportRejections : public ImportDecoderTest,
                         public ::testing::WithParamInterface<RejectCase> {};

TEST_P(ImportRejections, GivesTheSentence) {
  const RejectCase& c = GetParam();
  const fs::path wav = at("tone.wav");
  ASSERT_TRUE(make_tone_wav(wav, 44100, 44100));
  const fs::path file = c.make(dir.path(), wav);
  ASSERT_FALSE(file.empty());
  const auto decoder = ImportDecoder::open(file);
  ASSERT_FALSE(decoder);
  EXPECT_EQ(decoder.error(), c.sentence);
}

const std::string kFormats(kSupportedFormatsSentence);
const std::string kDamaged = "This file could not be read. It may be incomplete or damaged.";

fs::path written(const fs::path& path, std::string_view bytes) {
  write_bytes(path, bytes);
  return path;
}

fs::path made(bool ok, const fs::path& path) { return ok ? path : fs::path(); }

// A minimal MPEG-4 file: a movie header and no track at all.
std::string trackless_mp4() {
  const auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  std::string mvhd = be32(0) + be32(0) + be32(0) + be32(1000) + be32(0) + be32(0x00010000) +
                     "\x01\x00"s + std::string(10, '\0');
  const std::uint32_t matrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
  for (const std::uint32_t m : matrix)
    mvhd += be32(m);
  mvhd += std::string(24, '\0') + be32(2);
  const auto box = [&](std::string_view type, const std::string& payload) {
    return be32(static_cast<std::uint32_t>(8 + payload.size())) + std::string(type) + payload;
  };
  return box("ftyp", "isom" + be32(512) + "isomiso2mp41") + box("moov", box("mvhd", mvhd));
}

INSTANTIATE_TEST_SUITE_P(ImportDecoder, ImportRejections,
                         ::testing::Values(RejectCase{"aiff",
                                                      [](const fs::path& d, const fs::path& wav) {
                                                        return made(make_aiff(wav, d / "a.aiff"),
                                                                    d / "a.aiff");
                                                      },
                                                      "Unsupported file: AIFF. " + kFormats},
                                           RejectCase{
                                               "caf_which_ffmpeg_could_read",
                                               [](const fs::path& d, const fs::path& wav) {
                                                 return made(encode_with_ffmpeg(wav, d / "a.caf",
                                                                                "-c:a pcm_s16le"),
                                                             d / "a.caf");
                                               },
                                               "Unsupported file: Core Audio Format (CAF). " +
                                                   kFormats},
                                           RejectCase{"wma",
                                                      [](const fs::path& d, const fs::path& wav) {
                                                        return made(
                                                            encode_with_ffmpeg(wav, d / "a.wma",
                                                                               "-c:a wmav2"),
                                                            d / "a.wma");
                                                      },
                                                      "Unsupported file: Windows Media (ASF). " +
                                                          kFormats},
                                           RejectCase{"truncated_mp4",
                                                      [](const fs::path& d, const fs::path& wav) {
                                                        return made(
                                                            make_truncated_mp4(wav, d / "cut.mp4"),
                                                            d / "cut.mp4");
                                                      },
                                                      kDamaged},
                                           RejectCase{"heic_header",
                                                      [](const fs::path& d, const fs::path&) {
                                                        return written(d / "photo.heic",
                                                                       "\0\0\0\x18"
                                                                       "ftypheic\0\0\0\0mif1heic"s +
                                                                           std::string(64, 'z'));
                                                      },
                                                      "Unsupported file: HEIF image. " + kFormats},
                                           RejectCase{"dash_header",
                                                      [](const fs::path& d, const fs::path&) {
                                                        return written(d / "a.mp4",
                                                                       "\0\0\0\x18"
                                                                       "ftypdash\0\0\0\0iso6"s);
                                                      },
                                                      kDamaged},
                                           RejectCase{"text_file",
                                                      [](const fs::path& d, const fs::path&) {
                                                        return written(
                                                            d / "notes.txt",
                                                            "Call notes: ask about the budget.\n");
                                                      },
                                                      "Unsupported file. " + kFormats},
                                           RejectCase{"text_file_named_mp3",
                                                      [](const fs::path& d, const fs::path&) {
                                                        return written(
                                                            d / "notes.mp3",
                                                            "Call notes: ask about the budget.\n");
                                                      },
                                                      "This file couldn't be read. It may be "
                                                      "damaged or not really an MP3 file."},
                                           RejectCase{"empty_file",
                                                      [](const fs::path& d, const fs::path&) {
                                                        return written(d / "empty.wav", "");
                                                      },
                                                      "This file couldn't be read. It may be "
                                                      "damaged or not really a WAV file."},
                                           RejectCase{"empty_file_of_no_known_kind",
                                                      [](const fs::path& d, const fs::path&) {
                                                        return written(d / "empty.bin", "");
                                                      },
                                                      "Unsupported file. " + kFormats},
                                           RejectCase{"video_only",
                                                      [](const fs::path& d, const fs::path&) {
                                                        return made(make_video_only(d / "v.mp4"),
                                                                    d / "v.mp4");
                                                      },
                                                      "Unknown sample rate"},
                                           RejectCase{"no_tracks",
                                                      [](const fs::path& d, const fs::path&) {
                                                        return written(d / "empty.mp4",
                                                                       trackless_mp4());
                                                      },
                                                      "No audio track found"},
                                           RejectCase{"missing",
                                                      [](const fs::path& d, const fs::path&) {
                                                        return d / "gone.wav";
                                                      },
                                                      "Failed to open audio file: No such file or "
                                                      "directory"},
                                           RejectCase{"folder",
                                                      [](const fs::path& d, const fs::path&) {
                                                        fs::create_directory(d / "folder.wav");
                                                        return d / "folder.wav";
                                                      },
                                                      "Failed to open audio file: Is a directory"},
                                           RejectCase{"fifo",
                                                      [](const fs::path& d, const fs::path&) {
                                                        const auto fifo = d / "pipe.wav";
                                                        return ::mkfifo(fifo.c_str(), 0600) == 0
                                                                   ? fifo
                                                                   : fs::path();
                                                      },
                                                      "Failed to open audio file: not a regular "
                                                      "file"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportDecoderTest, LogsTheProbe) {
  const fs::path wav = at("a.wav");
  ASSERT_TRUE(make_tone_wav(wav, 48000, 48000));
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(ImportDecoder::open(wav));
  EXPECT_TRUE(logs.contains(" — 1000 ms of audio declared"));
  EXPECT_TRUE(logs.contains("import: probed ok in "));
}

} // namespace
} // namespace vorma::app::engine
