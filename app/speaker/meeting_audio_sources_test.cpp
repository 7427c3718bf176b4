/*
 * Runs the combined extractor on real files in a temporary folder: a test writes legacy files or
 * shards, builds the extractor and asks it for time windows. Shards have to be written before the
 * extractor is built, because that is when they are opened. Loud and quiet tones show which source
 * answered, and captured log lines show whether a file was tried at all and how often.
 */
#include "app/speaker/meeting_audio_sources.h"

#include <gtest/gtest.h>

#include "app/audio/codec.h"
#include "app/speaker/testing/voiceref_audio_fixture.h"
#include "app/speaker/voiceref_shards.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::speaker {
namespace {
namespace fs = std::filesystem;
namespace fx = testing::voiceref_audio;
using Bytes = std::vector<std::uint8_t>;
using vorma::testing::LogCapture;

// Counts matching lines, not matches: a line that holds the text twice adds one.
std::size_t count_lines(const LogCapture& logs, std::string_view text) {
  std::size_t n = 0;
  for (const auto& line : logs.lines())
    if (line.message.find(text) != std::string::npos) ++n;
  return n;
}

class MeetingAudio : public ::testing::Test {
protected:
  // A legacy file as the crash rescue writes it: one source at 32 kbit/s.
  std::vector<float> legacy(int source_flag, double offset, std::vector<float> samples) {
    // MP3 is lossy, so the helper returns the samples decoded from the encoded data; tests compare
    // clips with these and not with the input.
    auto mp3 = audio::encode_mp3(samples, 32);
    EXPECT_TRUE(mp3) << mp3.error().message;
    EXPECT_TRUE(
        write_voiceref_file(legacy_voiceref_path(voicerefs, id, source_flag), id, offset, *mp3));
    auto decoded = audio::decode_audio_file(*mp3, "mp3");
    EXPECT_TRUE(decoded);
    // A failed decode has already been reported above; the empty vector avoids reading a result
    // that holds an error.
    return decoded ? *decoded : std::vector<float>();
  }
  ClipExtractor sources(std::optional<ClipExtractor> primary = std::nullopt) {
    return meeting_audio_sources(std::move(primary), voicerefs, id);
  }

  vorma::testing::TempFolder dir{"vorma-meeting-audio"};
  // Initialised from dir, so it must stay declared after it.
  fs::path voicerefs = dir.path() / "voicerefs";
  // A valid id is needed here, since the extractor reads no stored audio for a malformed one.
  std::string id = new_uuid_v4();
};

TEST_F(MeetingAudio, LegacyWindowsAreCutFromTheirOffset) {
  const auto mic = legacy(0, 1.0, fx::steady(6, true));
  auto clips = sources();
  auto clip = clips("microphone", 3.0, 3.5);
  ASSERT_TRUE(clip);
  // Half a second is 8000 samples at 16000 per second, and each takes four bytes in the clip.
  EXPECT_EQ(clip->size(), 32000u);
  EXPECT_EQ(samples_from_clip(*clip), std::vector<float>(mic.begin() + 32000, mic.begin() + 40000));
  EXPECT_FALSE(clips("microphone", 0.5, 2.0)); // starts before the file's offset
  // An empty window gives nothing, not an empty clip.
  EXPECT_FALSE(clips("microphone", 2.0, 2.0));
  // 59 seconds past the offset, far beyond the six seconds stored.
  EXPECT_FALSE(clips("microphone", 60.0, 61.0));
  EXPECT_FALSE(clips("system", 3.0, 3.5)); // that source has no file
}

TEST_F(MeetingAudio, ShardsComeBeforeLegacyFiles) {
  // The quiet file spans both windows asked for below, so it could answer either; only the order
  // of the sources decides which tone comes back.
  legacy(1, 0.0, fx::steady(20, false));
  fx::write_shard(voicerefs, id, 0, 10.0, fx::session_mp3(fx::steady(4, true)));
  auto clips = sources();
  auto covered = clips("system", 11.0, 12.0);
  ASSERT_TRUE(covered);
  EXPECT_GT(fx::clip_rms(*covered), 0.25); // the shard's tone, not the quiet legacy file
  // The shard starts at 10.0 and does not cover this window, so the request falls through to the
  // legacy file.
  auto before = clips("system", 3.0, 3.5);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size(), 32000u);
  EXPECT_LT(fx::clip_rms(*before), 0.05);
}

TEST_F(MeetingAudio, APrimaryExtractorIsAskedFirst) {
  // This shard covers the window from 1.0 to 2.0, so the first half also shows that a primary's
  // answer hides stored audio.
  fx::write_shard(voicerefs, id, 0, 0.0, fx::session_mp3(fx::steady(4, true)));
  // Were the legacy file touched, its failed load would be logged.
  fx::write_bytes(legacy_voiceref_path(voicerefs, id, 0), Bytes(7, 0));
  int asked = 0;
  const Clip live = {1, 2, 3, 4};
  LogCapture logs;
  auto answering = sources([&](std::string_view source, double start, double end) {
    ++asked;
    EXPECT_EQ(source, "microphone");
    EXPECT_EQ(start, 1.0);
    EXPECT_EQ(end, 2.0);
    return std::optional<Clip>(live);
  });
  EXPECT_EQ(answering("microphone", 1.0, 2.0), live);
  EXPECT_FALSE(logs.contains("voiceref: cannot load"));

  // A primary that answers nothing passes the same window on to the shard.
  auto silent = sources([&](std::string_view, double, double) -> std::optional<Clip> {
    ++asked;
    return std::nullopt;
  });
  auto from_shard = silent("microphone", 1.0, 2.0);
  ASSERT_TRUE(from_shard);
  EXPECT_GT(fx::clip_rms(*from_shard), 0.25);
  // One call for each of the two extractors: the silent primary is not asked again after the shard
  // has answered.
  EXPECT_EQ(asked, 2);
}

TEST_F(MeetingAudio, ALegacyFileIsDecodedOnceAndTriedOnce) {
  legacy(0, 0.0, fx::steady(4, true));
  LogCapture logs;
  auto clips = sources();
  ASSERT_TRUE(clips("microphone", 1.0, 2.0));
  // With the file gone, the next window can only come from samples already in memory. It is a
  // different window, so the whole track must have been kept and not just the first clip.
  fs::remove(legacy_voiceref_path(voicerefs, id, 0));
  EXPECT_TRUE(clips("microphone", 2.0, 3.0)); // from the decoded cache

  // A source without a file is tried once: one debug line, later requests silent.
  EXPECT_FALSE(clips("system", 1.0, 2.0));
  EXPECT_FALSE(clips("system", 1.0, 2.0));
  // Ends in "read " to match the failure to read the file, as opposed to a failure in its
  // contents.
  const std::string system_line =
      "voiceref: cannot load " + legacy_voiceref_path(voicerefs, id, 1).string() + ": read ";
  EXPECT_EQ(count_lines(logs, system_line), 1u);
  // The total equals the count for the system file, so the microphone file logged no failure.
  EXPECT_EQ(count_lines(logs, "voiceref: cannot load"), 1u);
}

TEST_F(MeetingAudio, HeaderOnlyAndTooShortLegacyFiles) {
  // An empty payload leaves a file of the header alone, which loads as a track with no samples.
  ASSERT_TRUE(write_voiceref_file(legacy_voiceref_path(voicerefs, id, 0), id, 0.0, Bytes{}));
  // Seven bytes, one short of the header.
  fx::write_bytes(legacy_voiceref_path(voicerefs, id, 1), Bytes(7, 0));
  LogCapture logs;
  auto clips = sources();
  EXPECT_FALSE(clips("microphone", 0.0, 1.0));
  EXPECT_FALSE(clips("system", 0.0, 1.0));
  // The header-only file answers nothing but counts as loaded, so no message names its path.
  EXPECT_FALSE(logs.contains(legacy_voiceref_path(voicerefs, id, 0).string()));
  EXPECT_TRUE(logs.contains("voiceref: cannot load " +
                            legacy_voiceref_path(voicerefs, id, 1).string() +
                            ": voiceref file too short for 8-byte header (7 bytes total)"));
}

TEST_F(MeetingAudio, UnknownSourcesAndMeetingsWithoutAudioAnswerNothing) {
  legacy(0, 0.0, fx::steady(4, true));
  LogCapture logs;
  // The microphone file exists and covers this window; the request fails on the source name alone.
  EXPECT_FALSE(sources()("mic", 1.0, 2.0));
  EXPECT_TRUE(logs.contains("voiceref: unknown source 'mic' \u2014 no audio"));

  // A valid id without files, then a folder that does not exist: both give a callable extractor
  // with no answer.
  EXPECT_FALSE(meeting_audio_sources(std::nullopt, voicerefs, new_uuid_v4())("system", 0.0, 1.0));
  EXPECT_FALSE(meeting_audio_sources(std::nullopt, dir.path() / "none", id)("system", 0.0, 1.0));
  // A name that is no lowercase UUID v4 is never read.
  const std::string upper = "3F2B8C1E-9A4D-4E6F-B1C2-7D8E9F0A1B2C";
  fs::copy_file(legacy_voiceref_path(voicerefs, id, 0), legacy_voiceref_path(voicerefs, upper, 0));
  // The copy above puts a file at this id's path, so a missing file is not what makes the answer
  // empty.
  EXPECT_FALSE(meeting_audio_sources(std::nullopt, voicerefs, upper)("microphone", 1.0, 2.0));
}

} // namespace
} // namespace vorma::app::speaker
