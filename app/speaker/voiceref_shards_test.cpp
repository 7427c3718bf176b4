/*
 * Tests voice-reference storage from file names and scrambling up to decoded audio, mostly on
 * files in a temporary folder. ShardFolder supplies the folder path and two random meeting ids,
 * and ShardAudio adds a six-second shard of quiet and loud seconds. Writes are checked by
 * unscrambling the raw file and comparing it with a header built here, so the file reader is not
 * needed to judge the writer. Reads are checked mainly by clip length and loudness, which show
 * that a window has the right size and came from the right place.
 */
#include "app/speaker/voiceref_shards.h"

#include <bit>
#include <cmath>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "app/audio/codec.h"
#include "app/audio_capture/mp3_encoder/window_reader.h"
#include "app/speaker/testing/voiceref_audio_fixture.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::speaker {
namespace {
namespace fs = std::filesystem;
namespace fx = testing::voiceref_audio;
using Bytes = std::vector<std::uint8_t>;

// The table fixes the edges of the number: 4294967295 is the largest u32 and passes, and one more
// is refused. One plus sign and leading zeros are allowed, so three spellings give 7.
TEST(ShardNames, ParseTable) {
  struct Case {
    std::string name;
    std::optional<ShardName> parsed;
  } cases[] = {
      {"abc.7.mixed.data", ShardName{"abc", 7}},
      {"abc.10.mixed.data", ShardName{"abc", 10}},
      {"abc.+7.mixed.data", ShardName{"abc", 7}},
      {"abc.007.mixed.data", ShardName{"abc", 7}},
      {"a.b.3.mixed.data", ShardName{"a.b", 3}},
      {"abc.4294967295.mixed.data", ShardName{"abc", 4294967295u}},
      {"abc.4294967296.mixed.data", std::nullopt},
      {"abc.-1.mixed.data", std::nullopt},
      {"abc.x.mixed.data", std::nullopt},
      {"abc. 1.mixed.data", std::nullopt},
      {"abc.1 .mixed.data", std::nullopt},
      {"abc.+.mixed.data", std::nullopt},
      {"abc.++1.mixed.data", std::nullopt},
      {"abc..mixed.data", std::nullopt},
      {".1.mixed.data", std::nullopt},
      {"abc.mixed.data", std::nullopt},
      {".mixed.data", std::nullopt},
      {"abc.1.data", std::nullopt},
      {"abc.1.mixed.data.tmp", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_shard_file_name(c.name), c.parsed);
  }
}

TEST(ShardNames, PathsOfShardsAndLegacyFiles) {
  const fs::path dir = "/v";
  EXPECT_EQ(shard_path(dir, "m", 0), "/v/m.0.mixed.data");
  EXPECT_EQ(shard_path(dir, "m", 4294967295u), "/v/m.4294967295.mixed.data");
  EXPECT_EQ(legacy_voiceref_path(dir, "m", 0), "/v/m.mic.data");
  EXPECT_EQ(legacy_voiceref_path(dir, "m", 1), "/v/m.system.data");
}

// The piece starts at position 7, where 7 % 3 = 1 picks the key's 'e', so a scrambler that began
// each piece at the key's first byte would fail. Scrambling twice gives the plain bytes back.
TEST(VoicerefScramble, RoundTripsAndRunsOnFromFilePositionZero) {
  const std::string key = "key";
  Bytes plain(20);
  for (std::size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<std::uint8_t>(i * 37);

  Bytes whole = plain;
  scramble_voiceref_bytes(whole, key, 0);
  for (std::size_t i = 0; i < whole.size(); ++i)
    EXPECT_EQ(whole[i], plain[i] ^ static_cast<std::uint8_t>(key[i % key.size()])) << i;

  // A piece scrambled at its file position matches the whole file's bytes,
  // across the 8-byte header boundary too.
  Bytes piece(plain.begin() + 7, plain.end());
  scramble_voiceref_bytes(piece, key, 7);
  EXPECT_EQ(piece, Bytes(whole.begin() + 7, whole.end()));

  scramble_voiceref_bytes(whole, key, 0);
  EXPECT_EQ(whole, plain);
  Bytes unchanged = plain;
  scramble_voiceref_bytes(unchanged, "", 5);
  EXPECT_EQ(unchanged, plain);
}

// The voicerefs folder does not exist when a test starts; tests create it themselves or leave that
// to the writer.
class ShardFolder : public ::testing::Test {
protected:
  Bytes unscrambled(const fs::path& path) const {
    Bytes bytes = fx::read_bytes(path);
    scramble_voiceref_bytes(bytes, id, 0);
    return bytes;
  }
  // Encodes the offset apart from the code under test, lowest byte first, so a changed byte order
  // in the writer shows as a mismatch.
  static Bytes header_of(double offset) {
    const auto bits = std::bit_cast<std::uint64_t>(offset);
    Bytes bytes(8);
    for (std::size_t i = 0; i < 8; ++i)
      bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return bytes;
  }
  static Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  void touch(const std::string& name) { vorma::testing::write_file(voicerefs / name, "x"); }

  vorma::testing::TempFolder dir{"vorma-voicerefs"};
  // Initialised from `dir`, so it must stay declared after it. Two levels are missing, and the
  // writer has to make both.
  fs::path voicerefs = dir.path() / "data" / "voicerefs";
  std::string id = new_uuid_v4();
  std::string other = new_uuid_v4();
};

// Three of the names count, and 7 and +7 collapse into one. The name with "d" after the id shows
// that a shared beginning is not a match, and the one that starts with FF FE is skipped as invalid
// UTF-8. The next number is 10 + 1 = 11, not a free 0 or 8.
TEST_F(ShardFolder, NumbersFollowTheHighestShardAndKeepGaps) {
  EXPECT_TRUE(list_numbered_shards(voicerefs, id).empty()); // no folder yet
  EXPECT_EQ(next_shard_number(voicerefs, id), 0u);
  fs::create_directories(voicerefs);
  EXPECT_EQ(next_shard_number(voicerefs, id), 0u);

  for (const std::string& name :
       {id + ".7.mixed.data", id + ".10.mixed.data", id + ".+7.mixed.data", id + "d.20.mixed.data",
        other + ".30.mixed.data", id + ".x.mixed.data", id + ".-1.mixed.data", id + ".mixed.data",
        id + ".40.data", std::string(".50.mixed.data"), std::string("\xff\xfe.60.mixed.data")})
    touch(name);
  EXPECT_EQ(list_numbered_shards(voicerefs, id), (std::vector<std::uint32_t>{7, 10}));
  EXPECT_EQ(next_shard_number(voicerefs, id), 11u);

  // An id that is not a lowercase UUID v4 names no shard.
  touch("abc.1.mixed.data");
  EXPECT_TRUE(list_numbered_shards(voicerefs, "abc").empty());
}

// The same path is written twice: the second call, with another offset and payload, must fail and
// leave the first file's bytes as they were. The offset -2.25 shows that the header keeps the
// sign.
TEST_F(ShardFolder, TheWriterMakesAPrivateFolderAndOnlyNewFiles) {
  const Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const fs::path path = shard_path(voicerefs, id, 0);
  ASSERT_TRUE(write_voiceref_file(path, id, -2.25, payload));
  EXPECT_EQ(fx::mode_of(voicerefs.parent_path()), 0700u);
  EXPECT_EQ(fx::mode_of(voicerefs), 0700u);
  EXPECT_EQ(fx::mode_of(path), 0600u);
  EXPECT_EQ(unscrambled(path), concat(header_of(-2.25), payload));

  auto again = write_voiceref_file(path, id, 1.0, Bytes{9});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "create " + path.string() + ": File exists");
  EXPECT_EQ(unscrambled(path), concat(header_of(-2.25), payload));

  // A wider folder is narrowed on the next write.
  fs::permissions(voicerefs, fs::perms(0755));
  ASSERT_TRUE(write_voiceref_file(legacy_voiceref_path(voicerefs, id, 0), id, 0.0, payload));
  EXPECT_EQ(fx::mode_of(voicerefs), 0700u);
}

// Shards 2 and 3 exist, so a write that starts at 2 must end at 4. The payload gives its bytes
// only once, so their arrival in shard 4 shows that the refused names took none.
TEST_F(ShardFolder, ATakenNameMovesOnToTheNextNumber) {
  fx::write_shard(voicerefs, id, 2, 0.0, Bytes{1});
  fx::write_shard(voicerefs, id, 3, 0.0, Bytes{2});
  const Bytes payload = {7, 7, 7};
  const ShardWrite written = write_next_shard(
      voicerefs, id, 2, 4.0,
      [rest = payload](std::span<std::uint8_t> buffer) mutable -> Result<std::size_t> {
        const std::size_t n = std::min(buffer.size(), rest.size());
        std::copy_n(rest.begin(), n, buffer.begin());
        rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
      });
  ASSERT_TRUE(written.status) << written.status.error().message;
  EXPECT_EQ(written.path, shard_path(voicerefs, id, 4));
  EXPECT_EQ(unscrambled(written.path), concat(header_of(4.0), payload));
  EXPECT_EQ(unscrambled(shard_path(voicerefs, id, 2)), concat(header_of(0.0), Bytes{1}));
  EXPECT_EQ(unscrambled(shard_path(voicerefs, id, 3)), concat(header_of(0.0), Bytes{2}));
}

// The first archive also has to make the folder, and it gets number 0. With a shard 7 added by
// hand, the next session becomes 8 and numbers 1 to 6 stay unused.
TEST_F(ShardFolder, ArchiveCopiesTheSessionFileScrambledAndRemovesIt) {
  const fs::path session = dir.path() / "session" / "audio.data";
  const Bytes first = fx::session_mp3(fx::steady(2, true));
  fx::write_bytes(session, first);
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(archive_voiceref_audio(session, voicerefs, id, 12.5));
  const fs::path shard0 = shard_path(voicerefs, id, 0);
  EXPECT_TRUE(logs.contains(fmt::format("voiceref: archived {} ({} bytes, offset=12.5s)",
                                        shard0.string(), first.size())));
  EXPECT_FALSE(fs::exists(session));
  EXPECT_EQ(fx::mode_of(shard0), 0600u);
  // The first 8 bytes unscrambled are the offset's little-endian double.
  EXPECT_EQ(unscrambled(shard0), concat(header_of(12.5), first));

  // The next session gets the next number, also past a gap.
  fx::write_shard(voicerefs, id, 7, 0.0, Bytes{1});
  fx::write_bytes(session, Bytes{4, 5, 6});
  ASSERT_TRUE(archive_voiceref_audio(session, voicerefs, id, 30.0));
  EXPECT_EQ(unscrambled(shard_path(voicerefs, id, 8)), concat(header_of(30.0), Bytes{4, 5, 6}));
}

// These cases stop before the source is touched: a missing file fails the size query, an empty one
// has size 0, and a bad id is refused first. Each comes before the folder step, so no folder may
// exist at the end.
TEST_F(ShardFolder, ArchiveLeavesAnEmptyOrMissingSessionFileOrAnUnsafeId) {
  const fs::path session = dir.path() / "audio.data";
  EXPECT_FALSE(archive_voiceref_audio(session, voicerefs, id, 0.0));
  fx::write_bytes(session, Bytes{});
  EXPECT_FALSE(archive_voiceref_audio(session, voicerefs, id, 0.0));
  EXPECT_TRUE(fs::exists(session));
  fx::write_bytes(session, Bytes{1, 2});
  for (const std::string bad : {"abc", "../x", "3F2B8C1E-9A4D-4E6F-B1C2-7D8E9F0A1B2C"})
    EXPECT_FALSE(archive_voiceref_audio(session, voicerefs, bad, 0.0)) << bad;
  EXPECT_TRUE(fs::exists(session));
  EXPECT_FALSE(fs::exists(voicerefs));
}

// Unlike the early refusals, this failure comes at the folder step, where the source is already
// given up, so the session file must be gone.
TEST_F(ShardFolder, ArchiveIntoAFolderThatCannotBeMadeDropsTheSessionFile) {
  const fs::path session = dir.path() / "audio.data";
  fx::write_bytes(session, Bytes{1, 2});
  fx::write_bytes(voicerefs, Bytes{1}); // a file where the folder belongs
  vorma::testing::LogCapture logs;
  EXPECT_FALSE(archive_voiceref_audio(session, voicerefs, id, 0.0));
  EXPECT_TRUE(logs.contains("voiceref: cannot create dir " + voicerefs.string() + ": "));
  EXPECT_FALSE(fs::exists(session));
}

// Writes past `bytes` fail (EFBIG) while it lives.
class FileSizeLimit {
public:
  // Crossing the limit raises SIGXFSZ, which ends the process by default, so it is ignored first
  // and the write returns an error instead. Only the soft limit is lowered, so the destructor can
  // raise it again without privileges.
  explicit FileSizeLimit(rlim_t bytes) {
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is lifted before the signal handler is put back, so a low limit never meets a fatal
  // signal.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_signal_);
  }

private:
  rlimit previous_{};
  void (*previous_signal_)(int) = nullptr;
};

// The first 65536-byte chunk fits and brings the file to 65544 bytes with its header. The second
// crosses 100000, so it is cut short and the following write fails. The shard already exists by
// then, so it must be removed.
TEST_F(ShardFolder, AFailedCopyLeavesNoPartialShard) {
  const fs::path session = dir.path() / "audio.data";
  fx::write_bytes(session, Bytes(200000, 0x55));
  fs::create_directories(voicerefs);
  vorma::testing::LogCapture logs;
  {
    // The limit holds for the whole process, so its scope ends before the checks.
    FileSizeLimit limit(100000);
    EXPECT_FALSE(archive_voiceref_audio(session, voicerefs, id, 0.0));
  }
  const fs::path shard0 = shard_path(voicerefs, id, 0);
  EXPECT_TRUE(logs.contains("voiceref: archive " + shard0.string() + " failed: write: "));
  EXPECT_FALSE(fs::exists(shard0));
  EXPECT_FALSE(fs::exists(session));
}

// An upper-case id is refused for writing before the folder is made, and for both kinds of read
// although the file exists.
TEST_F(ShardFolder, UnsafeIdsNameNoFile) {
  const std::string upper = "3F2B8C1E-9A4D-4E6F-B1C2-7D8E9F0A1B2C";
  auto written = write_voiceref_file(voicerefs / "x.data", upper, 0.0, Bytes{1});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "unsafe meeting id " + upper);
  EXPECT_FALSE(fs::exists(voicerefs));

  const fs::path plain = dir.path() / "audio.data";
  fx::write_bytes(plain, fx::session_mp3(fx::steady(2, true)));
  EXPECT_FALSE(shard_file_reader(plain, std::string_view(upper), 0, 0.0, 1.0));
  const ShardEntry entry{0.0, plain};
  EXPECT_FALSE(read_shard_set_window(std::span(&entry, 1), upper, "system", 0.0, 1.0));
}

// A shard of six seconds, loud in the odd ones.
class ShardAudio : public ShardFolder {
protected:
  void SetUp() override {
    samples = fx::alternating_tone(6);
    mp3 = fx::session_mp3(samples);
    shard = fx::write_shard(voicerefs, id, 0, 0.0, mp3);
  }
  std::optional<Clip> read(double start, double end) {
    return shard_file_reader(shard, std::string_view(id), kShardHeaderBytes, start, end);
  }
  std::vector<float> samples;
  Bytes mp3;
  fs::path shard;
};

// Sizes follow from 16000 samples a second and four bytes a sample: 0.8 s gives 12800 samples, or
// 51200 bytes. Each window lies within one second, and seconds 1, 3 and 5 are loud, so a cut from
// the wrong second shows the wrong level.
TEST_F(ShardAudio, AWindowIsFoundByItsByteOffset) {
  struct Case {
    double start, end;
    std::size_t samples;
    bool loud;
  } cases[] = {
      {0.0, 0.8, 12800, false}, {1.2, 1.8, 9600, true},    {2.2, 2.8, 9600, false},
      {3.1, 3.9, 12800, true},  {4.25, 4.75, 8000, false}, {5.0, 6.0, 16000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    auto clip = read(c.start, c.end);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->size(), c.samples * 4);
    if (c.loud)
      EXPECT_GT(fx::clip_rms(*clip), 0.25);
    else
      EXPECT_LT(fx::clip_rms(*clip), 0.05);
  }
}

TEST_F(ShardAudio, AnEarlyWindowReadsFromTheFirstAudioByte) {
  // The half-second lead is clamped at 0, so the cut starts at sample 3200 of
  // the stream decoded from its beginning.
  auto whole = audio::decode_audio_file(mp3, "mp3");
  ASSERT_TRUE(whole) << whole.error().message;
  auto clip = read(0.2, 1.0);
  ASSERT_TRUE(clip);
  const auto got = samples_from_clip(*clip);
  ASSERT_EQ(got.size(), 12800u);
  EXPECT_EQ(got, std::vector<float>(whole->begin() + 3200, whole->begin() + 16000));
}

// A window that starts inside the audio is cut at its end, so 5.5 to 8.0 gives about half a
// second; the bounds are loose because MP3 frames pad the end. A start before 0 is refused, not
// clamped.
TEST_F(ShardAudio, WindowsAtAndPastTheEnd) {
  auto tail = read(5.5, 8.0);
  ASSERT_TRUE(tail);
  EXPECT_GT(clip_seconds(*tail), 0.25);
  EXPECT_LT(clip_seconds(*tail), 1.0);
  struct Case {
    const char* name;
    double start, end;
  } nothing[] = {
      {"past the end", 60.0, 61.0}, {"negative start", -1.0, 1.0},       {"empty", 2.0, 2.0},
      {"reversed", 3.0, 2.0},       {"not a number", std::nan(""), 1.0},
  };
  for (const Case& c : nothing) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(read(c.start, c.end));
  }
}

// Zero bytes hold no MP3 frame header, so the decode must fail and the log must name the file.
// Without a key they reach the decoder unchanged.
TEST_F(ShardAudio, MissingAndUndecodableFilesGiveNothing) {
  EXPECT_FALSE(shard_file_reader(voicerefs / "missing.data", std::string_view(id), 8, 0.0, 1.0));
  const fs::path junk = voicerefs / "junk.data";
  fx::write_bytes(junk, Bytes(20000, 0));
  vorma::testing::LogCapture logs;
  EXPECT_FALSE(shard_file_reader(junk, std::nullopt, 8, 0.5, 1.0));
  EXPECT_TRUE(logs.contains("voiceref: window decode of " + junk.string() + " failed: "));
}

// With the offset 5.0, the window 6.2 to 6.8 must equal 1.2 to 1.8 as another reader takes it from
// the file. A start at 4.9 lies before the file, and 7.0 to 7.0 is empty.
TEST_F(ShardAudio, ASessionFileIsReadPlainFromItsMeetingOffset) {
  const fs::path data = dir.path() / "audio.data";
  fx::write_bytes(data, mp3);
  const ClipExtractor session = session_audio_window(data, 5.0);
  EXPECT_FALSE(session("system", 4.9, 5.5));
  EXPECT_FALSE(session("system", 7.0, 7.0));
  auto clip = session("ignored", 6.2, 6.8);
  ASSERT_TRUE(clip);
  auto direct = audio_capture::mp3_encoder::read_data_window(data, 1.2, 1.8);
  ASSERT_TRUE(direct);
  EXPECT_EQ(samples_from_clip(*clip), *direct);
}

TEST_F(ShardFolder, AShardSetServesEachWindowFromOneShard) {
  const fs::path loud =
      fx::write_shard(voicerefs, id, 0, 10.0, fx::session_mp3(fx::steady(4, true)));
  const fs::path quiet =
      fx::write_shard(voicerefs, id, 1, 2.0, fx::session_mp3(fx::steady(4, false)));
  fx::write_bytes(shard_path(voicerefs, id, 2), Bytes(5, 1)); // no whole header
  fx::write_shard(voicerefs, other, 0, 0.0, fx::session_mp3(fx::steady(4, true)));

  const auto shards = open_shard_set(voicerefs, id);
  ASSERT_EQ(shards.size(), 2u);
  EXPECT_EQ(shards[0].offset, 2.0);
  EXPECT_EQ(shards[0].path, quiet);
  EXPECT_EQ(shards[1].offset, 10.0);
  EXPECT_EQ(shards[1].path, loud);

  auto window = [&](double start, double end) {
    return read_shard_set_window(shards, id, "microphone", start, end);
  };
  EXPECT_FALSE(window(1.0, 1.5)); // before every shard
  // The quiet shard is still the last one begun, but 6.5 - 2.0 = 4.5 s lies past its four seconds,
  // and no other shard is tried.
  EXPECT_FALSE(window(6.5, 7.0)); // after the first shard's audio, before the second
  auto early = window(3.0, 3.5);
  ASSERT_TRUE(early);
  EXPECT_EQ(early->size(), 8000u * 4);
  EXPECT_LT(fx::clip_rms(*early), 0.05);
  auto late = window(11.0, 12.0);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->size(), 16000u * 4);
  EXPECT_GT(fx::clip_rms(*late), 0.25);
  // Begins in the quiet shard and ends inside the loud one: cut at the quiet one's end.
  auto across = window(5.0, 11.0);
  // In the quiet shard this window is 3.0 to 9.0, of which about one second exists. The low level
  // shows that no loud audio was joined on.
  ASSERT_TRUE(across);
  EXPECT_GT(clip_seconds(*across), 0.8);
  EXPECT_LT(clip_seconds(*across), 1.3);
  EXPECT_LT(fx::clip_rms(*across), 0.05);

  EXPECT_TRUE(open_shard_set(voicerefs, new_uuid_v4()).empty());
}

} // namespace
} // namespace vorma::app::speaker
