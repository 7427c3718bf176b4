#include "app/audio/split.h"

#include <gtest/gtest.h>

#include "app/audio/codec.h"
#include "app/audio/meeting_folder.h"
#include "app/audio/testing/audio_fixtures.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio {
namespace {

namespace fs = std::filesystem;
using testing::kMp3LengthSlack;
using testing::tone_samples;
using vorma::testing::LogCapture;
using vorma::testing::read_file;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

constexpr const char* kSource = "0b9f2c4e-1a2b-4c3d-8e4f-5a6b7c8d9e0f";
constexpr const char* kNew = "7c1d3e5f-2b4a-4d6c-9e8f-0a1b2c3d4e5f";

// A meeting's audio folder of real MP3 tones; lengths come back by decoding.
class SplitAudio : public ::testing::Test {
protected:
  fs::path source() const { return dir_.path() / kSource; }
  fs::path created() const { return dir_.path() / kNew; }
  fs::path voicerefs() const { return dir_.path() / "voicerefs"; }

  void SetUp() override { fs::create_directories(source()); }

  void tone(const fs::path& path, double seconds) {
    ASSERT_TRUE(write_mp3_file(path, tone_samples(seconds)));
  }
  void manifest(const fs::path& folder, const std::vector<AudioSegment>& segments) {
    auto text = serialize_segment_manifest(segments);
    ASSERT_TRUE(text);
    write_file(folder / kManifestFile, *text);
  }
  Status split(double cut) { return split_audio(dir_.path(), voicerefs(), kSource, kNew, cut); }

  static std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::vector<AudioSegment> manifest_of(const fs::path& folder) {
    auto segments = read_segment_manifest(read_file(folder / kManifestFile));
    EXPECT_TRUE(segments) << segments.error().message;
    return segments.value_or(std::vector<AudioSegment>{});
  }
  // Decoded length in seconds; the encoder's padding is within kMp3LengthSlack.
  static void expect_seconds(const fs::path& path, double seconds) {
    auto samples = decode_audio_path(path);
    ASSERT_TRUE(samples) << samples.error().message;
    const auto want = static_cast<std::size_t>(seconds * kSampleRate);
    EXPECT_LE(samples->size() > want ? samples->size() - want : want - samples->size(),
              kMp3LengthSlack)
        << path << ": " << samples->size();
  }

  TempFolder dir_{"vorma-split"};
};

TEST_F(SplitAudio, SingleFileIsCutInTwoWithItsTracks) {
  tone(source() / "audio.mp3", 10.0);
  tone(source() / "audio.mic.mp3", 10.0);
  tone(source() / "audio.system.mp3", 10.0);
  LogCapture logs;
  ASSERT_TRUE(split(4.0));

  EXPECT_EQ(entries(source()),
            (std::vector<std::string>{"audio.mic.mp3", "audio.mp3", "audio.system.mp3"}));
  EXPECT_EQ(entries(created()),
            (std::vector<std::string>{"audio.mic.mp3", "audio.mp3", "audio.system.mp3"}));
  for (const char* name : {"audio.mp3", "audio.mic.mp3", "audio.system.mp3"}) {
    expect_seconds(source() / name, 4.0);
    expect_seconds(created() / name, 6.0);
  }
  EXPECT_TRUE(logs.contains("split_audio: completed " + std::string(kSource) + " → " + kNew +
                            " at 4.0s in "));
}

TEST_F(SplitAudio, CutOutsideTheAudioIsAnError) {
  tone(source() / "audio.mp3", 10.0);
  const struct {
    double cut;
    std::string error;
  } cases[] = {
      {0.0, "split_audio: cut_time must be positive, got 0"},
      {-2.5, "split_audio: cut_time must be positive, got -2.5"},
      {10.0, "split_audio: cut 10s out of decoded range (160000/160000 samples)"},
      {12.5, "split_audio: cut 12.5s out of decoded range (200000/160000 samples)"},
  };
  for (const auto& c : cases) {
    auto result = split(c.cut);
    ASSERT_FALSE(result) << c.cut;
    EXPECT_EQ(result.error().message, c.error);
  }
  EXPECT_FALSE(fs::exists(created()));
  expect_seconds(source() / "audio.mp3", 10.0);
}

TEST_F(SplitAudio, ShardAcrossTheCutIsCutAndLaterShardsMove) {
  tone(source() / "audio_0.mp3", 60.0);
  tone(source() / "audio.mp3", 10.0);
  manifest(source(), {{"audio_0.mp3", 0.0}, {"audio.mp3", 100.0}});
  ASSERT_TRUE(split(30.0));

  EXPECT_EQ(entries(source()), std::vector<std::string>{"audio.mp3"});
  expect_seconds(source() / "audio.mp3", 30.0);
  EXPECT_EQ(entries(created()),
            (std::vector<std::string>{"audio_0.mp3", "audio_1.mp3", "segments.json"}));
  EXPECT_EQ(manifest_of(created()),
            (std::vector<AudioSegment>{{"audio_0.mp3", 0.0}, {"audio_1.mp3", 70.0}}));
  expect_seconds(created() / "audio_0.mp3", 30.0);
  expect_seconds(created() / "audio_1.mp3", 10.0);
}

TEST_F(SplitAudio, CutInAGapMovesWholeShardsOnly) {
  tone(source() / "audio_0.mp3", 60.0);
  tone(source() / "audio.mp3", 10.0);
  tone(source() / "audio.mic.mp3", 10.0);
  manifest(source(), {{"audio.mp3", 100.0}, {"audio_0.mp3", 0.0}}); // sorted by the split
  ASSERT_TRUE(split(80.0));

  EXPECT_EQ(entries(source()), std::vector<std::string>{"audio.mp3"});
  expect_seconds(source() / "audio.mp3", 60.0);
  EXPECT_EQ(entries(created()), (std::vector<std::string>{"audio.mic.mp3", "audio.mp3"}));
  expect_seconds(created() / "audio.mp3", 10.0);
}

TEST_F(SplitAudio, NonMp3AudioStaysWithTheOriginal) {
  for (const bool with_manifest : {false, true}) {
    SCOPED_TRACE(with_manifest);
    fs::remove_all(source());
    fs::create_directories(source());
    write_file(source() / (with_manifest ? "audio_0.m4a" : "audio.m4a"), "m4a bytes");
    if (with_manifest) {
      tone(source() / "audio.mp3", 5.0);
      manifest(source(), {{"audio_0.m4a", 0.0}, {"audio.mp3", 30.0}});
    }
    const auto before = entries(source());
    LogCapture logs;
    ASSERT_TRUE(split(10.0));
    EXPECT_EQ(entries(source()), before);
    EXPECT_FALSE(fs::exists(created()));
    EXPECT_TRUE(logs.contains(with_manifest ? "split_audio: manifest contains non-MP3 shard "
                                              "audio_0.m4a — leaving audio on original"
                                            : "split_audio: source audio.m4a is not MP3"));
    EXPECT_TRUE(logs.contains("split_audio: completed "));
  }
}

TEST_F(SplitAudio, NothingToSplitSucceedsWithoutTouchingAnything) {
  LogCapture logs;
  ASSERT_TRUE(split(5.0)); // folder without audio
  EXPECT_TRUE(logs.contains("split_audio: no playable audio in " + std::string(kSource)));
  fs::remove_all(source());
  ASSERT_TRUE(split(5.0));
  EXPECT_TRUE(logs.contains("split_audio: no audio dir for " + std::string(kSource)));
  EXPECT_FALSE(logs.contains("split_audio: completed"));
  EXPECT_FALSE(fs::exists(created()));
}

TEST_F(SplitAudio, UnsafeIdsAreRefused) {
  tone(source() / "audio.mp3", 2.0);
  for (const char* bad : {"../x", ".active_session", "ABC"}) {
    auto as_source = split_audio(dir_.path(), voicerefs(), bad, kNew, 1.0);
    ASSERT_FALSE(as_source);
    EXPECT_EQ(as_source.error().message, std::string("split_audio: unsafe meeting id ") + bad);
    auto as_new = split_audio(dir_.path(), voicerefs(), kSource, bad, 1.0);
    ASSERT_FALSE(as_new);
    EXPECT_EQ(as_new.error().message, std::string("split_audio: unsafe meeting id ") + bad);
  }
  EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{kSource});
}

TEST_F(SplitAudio, NonPlainManifestNamesNeverTouchAFile) {
  write_file(dir_.path() / "outside.mp3", "not ours");
  tone(source() / "audio.mp3", 5.0);
  manifest(source(), {{"../outside.mp3", 0.0}, {"audio.mp3", 50.0}});
  LogCapture logs;
  ASSERT_TRUE(split(20.0));
  EXPECT_TRUE(logs.contains("ignoring non-plain segment filename: \"../outside.mp3\""));
  EXPECT_EQ(read_file(dir_.path() / "outside.mp3"), "not ours");
  EXPECT_TRUE(entries(source()).empty());
  EXPECT_EQ(entries(created()), std::vector<std::string>{"audio.mp3"});
}

TEST_F(SplitAudio, MissingShardIsSkipped) {
  tone(source() / "audio.mp3", 5.0);
  manifest(source(), {{"audio_0.mp3", 0.0}, {"audio.mp3", 50.0}});
  LogCapture logs;
  ASSERT_TRUE(split(20.0));
  EXPECT_TRUE(logs.contains("split_audio: missing shard audio_0.mp3, skipping"));
  EXPECT_TRUE(entries(source()).empty());
  EXPECT_EQ(entries(created()), std::vector<std::string>{"audio.mp3"});
}

TEST_F(SplitAudio, FailureAfterACutStillWritesManifestsForWhereShardsLie) {
  tone(source() / "audio_0.mp3", 10.0);
  tone(source() / "audio.mp3", 5.0);
  manifest(source(), {{"audio_0.mp3", 0.0}, {"audio.mp3", 40.0}});
  // The second shard's target name is taken by a folder: its move fails.
  fs::create_directories(created() / "audio_1.mp3");
  auto result = split(4.0);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("move shard " + (source() / "audio.mp3").string() +
                                                 " → " + (created() / "audio_1.mp3").string()))
      << result.error().message;

  // The cut first shard and the unmoved second stay listed with the original.
  EXPECT_EQ(manifest_of(source()),
            (std::vector<AudioSegment>{{"audio_0.mp3", 0.0}, {"audio.mp3", 40.0}}));
  expect_seconds(source() / "audio_0.mp3", 4.0);
  expect_seconds(source() / "audio.mp3", 5.0);
  // The new meeting's one shard is its unnumbered file.
  EXPECT_EQ(entries(created()), (std::vector<std::string>{"audio.mp3", "audio_1.mp3"}));
  expect_seconds(created() / "audio.mp3", 6.0);
}

TEST_F(SplitAudio, TrackThatCannotBeCutStaysWhole) {
  tone(source() / "audio.mp3", 6.0);
  write_file(source() / "audio.mic.mp3", std::string(4096, 'x'));
  tone(source() / "audio.system.mp3", 6.0);
  LogCapture logs;
  ASSERT_TRUE(split(2.0));
  EXPECT_TRUE(logs.contains("split_audio: track audio.mic.mp3 not cut: "));
  EXPECT_EQ(read_file(source() / "audio.mic.mp3"), std::string(4096, 'x'));
  EXPECT_EQ(entries(source()),
            (std::vector<std::string>{"audio.mic.mp3", "audio.mp3", "audio.system.mp3"}));
  EXPECT_EQ(entries(created()), (std::vector<std::string>{"audio.mp3", "audio.system.mp3"}));
  expect_seconds(source() / "audio.system.mp3", 2.0);
  expect_seconds(created() / "audio.system.mp3", 4.0);
}

TEST(WriteFolderManifest, TakesTheFormOfTheList) {
  TempFolder dir("vorma-split");
  write_file(dir.path() / "audio_3.mp3", "three");
  write_file(dir.path() / "audio_3.system.mp3", "track");
  write_file(dir.path() / kManifestFile, "stale");

  ASSERT_TRUE(write_folder_manifest(dir.path(), std::vector<AudioSegment>{{"audio_3.mp3", 7.0}}));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"audio.mp3", "audio.system.mp3"}));
  EXPECT_EQ(read_file(dir.path() / "audio.mp3"), "three");

  const std::vector<AudioSegment> two{{"audio.mp3", 0.0}, {"audio_9.mp3", 12.0}};
  ASSERT_TRUE(write_folder_manifest(dir.path(), two));
  EXPECT_EQ(read_file(dir.path() / kManifestFile), *serialize_segment_manifest(two));

  ASSERT_TRUE(write_folder_manifest(dir.path(), std::vector<AudioSegment>{}));
  EXPECT_FALSE(fs::exists(dir.path() / kManifestFile));
}

} // namespace
} // namespace vorma::app::audio
