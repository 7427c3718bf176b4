/*
 * Checks the time map on hand-built sources first, then build_playback_source() on real files in a
 * temporary folder. BuildSource offers an empty meeting folder and helpers to fill it;
 * ManifestSource adds two MP3 stretches and writes the manifest that lists them. Together they pin
 * which file wins, which entries are skipped and which problems fail the whole load.
 */
#include "app/audio_playback/source.h"

#include <cmath>
#include <limits>

#include <fstream>

#include <gtest/gtest.h>

#include "app/audio/codec.h"
#include "app/audio/testing/audio_fixtures.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio_playback {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Stretch A (offset 0, 10 s) and B (offset 60, 5 s).
PlaybackSource two_stretches() {
  // Only the map and duration are set, as the mapping functions do not touch the audio.
  PlaybackSource source;
  source.time_map = {{0, 0, 10}, {10, 60, 5}};
  source.duration = 15;
  return source;
}

TEST(TimeMap, MapsBothWaysAcrossTheGap) {
  const PlaybackSource source = two_stretches();
  struct Case {
    double playback;
    double meeting;
  };
  // 12 lies 2 s into B, so 60 + 2 = 62. 15 is already outside B, whose end is excluded, and gives
  // the recording's end, 65, just as 100 does.
  for (const Case& c : {Case{4, 4}, Case{12, 62}, Case{15, 65}, Case{100, 65}})
    EXPECT_DOUBLE_EQ(meeting_time_at(source, c.playback), c.meeting) << c.playback;
  // 30 falls in the gap and snaps to B's start at 10; 70 is after B and gives 15. Negative and NaN
  // times count as 0.
  for (const Case& c : {Case{12, 62}, Case{10, 30}, Case{15, 70}, Case{0, -5}, Case{0, kNaN},
                        Case{0, 0}, Case{10, 60}})
    EXPECT_DOUBLE_EQ(playback_time_at(source, c.meeting), c.playback) << c.meeting;
}

TEST(TimeMap, AnEmptyMapIsTheIdentity) {
  PlaybackSource single;
  single.duration = 30;
  EXPECT_DOUBLE_EQ(meeting_time_at(single, 7.5), 7.5);
  EXPECT_DOUBLE_EQ(playback_time_at(single, 7.5), 7.5);
  // The clamp to 0 comes before the check for an empty map, so it holds here too.
  EXPECT_DOUBLE_EQ(playback_time_at(single, -2), 0);
}

TEST(TimeMap, EntriesKeepManifestOrder) {
  // A later stretch listed first: nothing sorts it, the first match decides.
  PlaybackSource source;
  source.time_map = {{0, 60, 5}, {5, 0, 10}};
  // 6 is 1 s into the second entry, which starts at playback 5 and meeting time 0.
  EXPECT_DOUBLE_EQ(meeting_time_at(source, 6), 1);
  EXPECT_DOUBLE_EQ(playback_time_at(source, 30), 0); // the first entry after 30 in map order
  EXPECT_DOUBLE_EQ(meeting_time_at(source, 20), 10); // past the end: the last entry's end
}

TEST(PlaybackSourceJson, KindsAndEntries) {
  EXPECT_EQ(source_kind_name(SourceKind::Meeting), "meeting");
  EXPECT_EQ(source_kind_name(SourceKind::VoiceReference), "voiceReference");
  // The ordered JSON type keeps the keys in the order to_json() adds them, so the text can be
  // compared whole.
  EXPECT_EQ(OrderedJson(TimeMapEntry{10, 60, 5}).dump(),
            R"({"playbackStart":10.0,"meetingTimeStart":60.0,"duration":5.0})");
  const PlaybackSource clip = samples_source(std::vector<float>(8000), 16000);
  EXPECT_DOUBLE_EQ(clip.duration, 0.5);
  EXPECT_TRUE(clip.time_map.empty());
  EXPECT_EQ(clip.kind, SourceKind::VoiceReference);
}

class BuildSource : public ::testing::Test {
protected:
  static constexpr const char* kId = "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c";
  void SetUp() override { std::filesystem::create_directories(folder_); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  void write_mp3(const std::string& name, double seconds) {
    ASSERT_TRUE(audio::write_mp3_file(folder_ / name, audio::testing::tone_samples(seconds)));
  }
  Result<PlaybackSource> build(std::string_view id = kId) {
    return build_playback_source(dir_.path(), id);
  }

  vorma::testing::TempFolder dir_{"vorma-source"};
  // Built from `dir_`, so it has to stay declared after it.
  std::filesystem::path folder_ = dir_.path() / kId;
};

TEST_F(BuildSource, MissingAndProcessingFolders) {
  EXPECT_EQ(build().error().message, "missing"); // empty folder
  EXPECT_EQ(build("../" + std::string(kId)).error().message, "missing");
  // Differs from kId in its last character only: well formed, but no such folder exists.
  EXPECT_EQ(build("3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2d").error().message, "missing"); // no folder
  write_mp3("audio.mp3", 1);
  write("segments.json", R"([{"file":"audio.mp3","meetingTimeOffset":0}])");
  // An empty file is enough, since its presence is what counts. The folder now also has a manifest
  // and playable audio, yet "processing" wins.
  write("mic.raw", "");
  EXPECT_EQ(build().error().message, "processing");
}

TEST_F(BuildSource, AnOlderSingleFilePlaysAloneEvenBesideABrokenManifest) {
  vorma::testing::LogCapture logs;
  write_mp3("audio.mp3", 2);
  // The broken manifest counts as listing nothing, and the check on the log lines at the end shows
  // that this happens silently.
  write("segments.json", "{not json");
  auto source = build();
  ASSERT_TRUE(source) << source.error().message;
  EXPECT_TRUE(source->time_map.empty());
  // MP3 stores whole frames, so the length read back may differ slightly from the length written.
  EXPECT_NEAR(source->duration, 2.0, 0.1);
  EXPECT_EQ(std::get<std::vector<std::filesystem::path>>(source->audio),
            std::vector<std::filesystem::path>{folder_ / "audio.mp3"});
  EXPECT_EQ(source->kind, SourceKind::Meeting);
  EXPECT_DOUBLE_EQ(meeting_time_at(*source, 1.5), 1.5);
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(BuildSource, AnUnreadableSingleFileGivesTheProbesText) {
  write("audio.mp3", "not audio");
  auto source = build();
  ASSERT_FALSE(source);
  // The probe's text comes through unchanged; only files listed in a manifest get the "segment"
  // prefix.
  EXPECT_TRUE(source.error().message.starts_with("decode " + (folder_ / "audio.mp3").string()))
      << source.error().message;
}

// Stretch A (10 s at offset 0) and B (5 s at offset 60) listed in segments.json.
class ManifestSource : public BuildSource {
protected:
  void SetUp() override {
    // Creates the folder that the files below are written to.
    BuildSource::SetUp();
    write_mp3("audio_0.mp3", 10);
    write_mp3("audio_1.mp3", 5);
  }
  void list(const std::string& a, const std::string& b = "audio_1.mp3") {
    // Names go through Json so that quotes and backslashes in them are escaped. The offsets stay 0
    // and 60 whatever files are named.
    write("segments.json", "[{\"file\":" + Json(a).dump() +
                               ",\"meetingTimeOffset\":0},"
                               "{\"file\":" +
                               Json(b).dump() + ",\"meetingTimeOffset\":60}]");
  }
};

TEST_F(ManifestSource, JoinsTheStretchesWithoutTheGap) {
  list("audio_0.mp3");
  auto source = build();
  ASSERT_TRUE(source) << source.error().message;
  ASSERT_EQ(source->time_map.size(), 2u);
  const TimeMapEntry a = source->time_map[0], b = source->time_map[1];
  EXPECT_EQ(a.playback_start, 0);
  EXPECT_EQ(a.meeting_time_start, 0);
  EXPECT_NEAR(a.duration, 10, 0.2);
  // Exact equality holds because B's start is the running sum from 0 plus A's duration, the same
  // double.
  EXPECT_EQ(b.playback_start, a.duration);
  EXPECT_EQ(b.meeting_time_start, 60);
  EXPECT_NEAR(b.duration, 5, 0.2);
  EXPECT_DOUBLE_EQ(source->duration, a.duration + b.duration);
  EXPECT_EQ(std::get<std::vector<std::filesystem::path>>(source->audio),
            (std::vector<std::filesystem::path>{folder_ / "audio_0.mp3", folder_ / "audio_1.mp3"}));
}

TEST_F(ManifestSource, AVanishedStretchLeavesNoGap) {
  list("audio_0.mp3");
  std::filesystem::remove(folder_ / "audio_0.mp3");
  auto source = build();
  ASSERT_TRUE(source) << source.error().message;
  ASSERT_EQ(source->time_map.size(), 1u);
  EXPECT_EQ(source->time_map[0].playback_start, 0);
  // B keeps its meeting offset but moves to the front of playback, so 1 s of playback is 60 + 1 =
  // 61.
  EXPECT_EQ(source->time_map[0].meeting_time_start, 60);
  EXPECT_DOUBLE_EQ(meeting_time_at(*source, 1), 61);
}

TEST_F(ManifestSource, NamesOutsideTheFolderAreSkippedWithAWarning) {
  { std::ofstream(dir_.path() / "outside.mp3") << "x"; }
  std::filesystem::create_directories(folder_ / "sub");
  // A real, playable copy, so only its name can be why it is skipped.
  std::filesystem::copy_file(folder_ / "audio_0.mp3", folder_ / "sub" / "a.mp3");
  // A step to the parent folder, a subfolder and an absolute path. The last one even points to a
  // file inside the meeting folder.
  for (const std::string& name : {std::string("../outside.mp3"), std::string("sub/a.mp3"),
                                  (folder_ / "audio_0.mp3").string()}) {
    vorma::testing::LogCapture logs;
    // Both entries carry the bad name, so the manifest yields nothing and the older single file is
    // used.
    list(name, name);
    write_mp3("audio.mp3", 2); // what plays instead
    auto source = build();
    ASSERT_TRUE(source) << name << ": " << source.error().message;
    EXPECT_TRUE(source->time_map.empty()) << name;
    EXPECT_TRUE(logs.contains("ignoring non-plain segment filename: " + Json(name).dump())) << name;
    // Without the fallback nothing is left to play, which proves the listed file was not used. It
    // also clears the folder for the next name.
    std::filesystem::remove(folder_ / "audio.mp3");
    EXPECT_EQ(build().error().message, "missing") << name;
  }
}

TEST_F(ManifestSource, StretchesThatCannotBeChainedFailTheLoad) {
  // A listed file that exists but cannot be read fails the load, while one that has vanished is
  // only skipped.
  write("audio_1.mp3", "not audio");
  list("audio_0.mp3");
  auto broken = build();
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("segment audio_1.mp3: decode "))
      << broken.error().message;

  // One second at 48000 Hz beside an MP3 at 16000 Hz: both can be probed, so the load gets as far
  // as the comparison of rates.
  ASSERT_TRUE(audio::testing::write_wav_with_sox(folder_ / "b.wav", std::vector<float>(48000, 0.1f),
                                                 48000, 1));
  list("audio_0.mp3", "b.wav");
  auto mixed = build();
  ASSERT_FALSE(mixed);
  // The number is the place in the joined list, counted from 0, and not part of the file name.
  EXPECT_EQ(mixed.error().message, "segment 1 sample rate 48000 differs from segment 0 (16000) "
                                   "\u2014 refusing to chain mixed-rate segments");
}

} // namespace
} // namespace vorma::app::audio_playback
