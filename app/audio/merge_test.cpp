/*
 * Runs the audio merge on real folders in a temporary directory and checks what it leaves on disk,
 * in the primary's manifest and in the log. The helpers lay out a primary and a secondary folder,
 * merge() joins them with a chosen gap between the two starts, and the assertions read the
 * primary's folder back. Shards that need not decode hold their own origin as text, so a test can
 * tell which source file ended up under which number. The manifest reader has a test of its own
 * that works without the fixture.
 */
#include "app/audio/merge.h"

#include <gtest/gtest.h>

#include "app/audio/codec.h"
#include "app/audio/meeting_folder.h"
#include "app/audio/testing/audio_fixtures.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio {
namespace {

namespace fs = std::filesystem;
using testing::tone_samples;
using vorma::testing::LogCapture;
using vorma::testing::read_file;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

// Both ids have the UUID form because merge_audio refuses ids that are not meeting ids before it
// moves anything.
constexpr const char* kPrimary = "0b9f2c4e-1a2b-4c3d-8e4f-5a6b7c8d9e0f";
constexpr const char* kSecondary = "7c1d3e5f-2b4a-4d6c-9e8f-0a1b2c3d4e5f";
// Only the gap between the starts reaches the manifest. Whole and half seconds are exact in a
// double of this size, so the expected offsets can be compared for equality.
constexpr double kPrimaryStart = 1'700'000'000.0;

class MergeAudio : public ::testing::Test {
protected:
  fs::path primary() const { return dir_.path() / kPrimary; }
  fs::path secondary() const { return dir_.path() / kSecondary; }

  // Merging moves files without decoding them; each holds its own name to
  // show where it went.
  void shard(const fs::path& folder, const std::string& name) {
    // The folder appears with its first file, so a test that writes nothing for the primary starts
    // without a primary folder.
    fs::create_directories(folder);
    write_file(folder / name, name + "@" + folder.filename().string());
  }
  // Writes half a second of real audio, for the test that decodes the file after the move. A
  // failed ASSERT leaves only this helper, not the test that called it.
  void mp3(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    ASSERT_TRUE(write_mp3_file(folder / name, tone_samples(0.5)));
  }
  void manifest(const fs::path& folder, const std::vector<AudioSegment>& segments) {
    auto text = serialize_segment_manifest(segments);
    ASSERT_TRUE(text);
    write_file(folder / kManifestFile, *text);
  }
  // Places the secondary's start `shift` seconds after the primary's, so a stretch at 40.0 merged
  // with a shift of 50 is expected at 90.0.
  Status merge(double shift) {
    return merge_audio(dir_.path(), dir_.path() / "voicerefs", kPrimary, kPrimaryStart, kSecondary,
                       kPrimaryStart + shift);
  }
  static std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no fixed order, so they are sorted before they are
    // compared with a list.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder dir_{"vorma-merge"};
};

// Both folders hold an unnumbered file and neither has a manifest, so each counts as one stretch
// at 0.0. The secondary's name is taken, and it moves under the first free number, 0.
TEST_F(MergeAudio, SecondaryStretchLandsAtItsShiftUnderAFreeNumber) {
  mp3(primary(), "audio.mp3");
  mp3(secondary(), "audio.mp3");
  shard(secondary(), "audio.mic.mp3");
  LogCapture logs;
  ASSERT_TRUE(merge(3600.0));

  EXPECT_FALSE(fs::exists(secondary()));
  // The microphone file follows its stretch to the same number but is no stretch itself: the
  // manifest and the log line below count two shards, not three.
  EXPECT_EQ(entries(primary()), (std::vector<std::string>{"audio.mp3", "audio_0.mic.mp3",
                                                          "audio_0.mp3", "segments.json"}));
  EXPECT_EQ(read_file(primary() / kManifestFile),
            *serialize_segment_manifest(
                std::vector<AudioSegment>{{"audio.mp3", 0.0}, {"audio_0.mp3", 3600.0}}));
  EXPECT_TRUE(logs.contains("merge_audio: wrote manifest with 2 shards to " +
                            (primary() / kManifestFile).string()));
  // Decoding the moved file shows that it arrived as playable audio and not just under the right
  // name.
  auto moved = decode_audio_path(primary() / "audio_0.mp3");
  ASSERT_TRUE(moved) << moved.error().message;
}

TEST_F(MergeAudio, NumbersSkipThoseThePrimaryHoldsAndTheListIsSortedByTime) {
  shard(primary(), "audio_0.mp3");
  shard(primary(), "audio.mp3");
  // The primary holds number 0, so the secondary's two files become 1 and 2. Their offsets 0 and
  // 40 plus the shift of 50 give 50 and 90, which belong between the primary's own 0 and 100; a
  // list that was merely appended to would fail here.
  manifest(primary(), {{"audio_0.mp3", 0.0}, {"audio.mp3", 100.0}});
  shard(secondary(), "audio_0.mp3");
  shard(secondary(), "audio.mp3");
  manifest(secondary(), {{"audio_0.mp3", 0.0}, {"audio.mp3", 40.0}});
  ASSERT_TRUE(merge(50.0));

  EXPECT_FALSE(fs::exists(secondary()));
  EXPECT_EQ(read_file(primary() / "audio_1.mp3"), "audio_0.mp3@" + std::string(kSecondary));
  EXPECT_EQ(read_file(primary() / "audio_2.mp3"), "audio.mp3@" + std::string(kSecondary));
  auto segments = read_segment_manifest(read_file(primary() / kManifestFile));
  ASSERT_TRUE(segments);
  EXPECT_EQ(*segments, (std::vector<AudioSegment>{{"audio_0.mp3", 0.0},
                                                  {"audio_1.mp3", 50.0},
                                                  {"audio_2.mp3", 90.0},
                                                  {"audio.mp3", 100.0}}));
}

TEST_F(MergeAudio, SecondaryWithoutAudioGoesAndThePrimaryStaysUntouched) {
  shard(primary(), "audio.mp3");
  fs::create_directories(secondary());
  // A file that is not audio does not hold the folder back, so it goes together with the folder.
  write_file(secondary() / "notes.txt", "no audio here");
  ASSERT_TRUE(merge(60.0));
  EXPECT_FALSE(fs::exists(secondary()));
  // The exact listing also shows that no manifest is written when there was nothing to merge.
  EXPECT_EQ(entries(primary()), std::vector<std::string>{"audio.mp3"});

  // No secondary folder at all, no primary folder: nothing is created.
  fs::remove_all(primary());
  ASSERT_TRUE(merge(60.0));
  EXPECT_FALSE(fs::exists(primary()));
}

TEST_F(MergeAudio, SecondaryKeepsAudioAnUnreadableManifestHid) {
  shard(secondary(), "audio_0.mp3");
  shard(secondary(), "audio.mp3");
  // The JSON breaks off, so the reader falls back to the unnumbered file at 0.0 and the merge
  // never learns of audio_0.mp3.
  write_file(secondary() / kManifestFile, "[{\"file\": ");
  LogCapture logs;
  ASSERT_TRUE(merge(30.0));

  EXPECT_TRUE(logs.contains("merge_audio: unreadable segments.json at "));
  // The primary had no folder, so number 0 is free there. This file came from the secondary's
  // audio.mp3, not from the file of the same name that stayed behind.
  EXPECT_EQ(read_file(primary() / "audio_0.mp3"), "audio.mp3@" + std::string(kSecondary));
  // audio_0.mp3 was not moved: its folder stays so that it is not lost.
  ASSERT_TRUE(fs::exists(secondary() / "audio_0.mp3"));
  EXPECT_TRUE(logs.contains("merge_audio: keeping secondary dir "));
  auto segments = read_segment_manifest(read_file(primary() / kManifestFile));
  // Without a manifest only an unnumbered file at 0.0 would be found, so both this shard and its
  // offset of 30 would be lost to a reader.
  ASSERT_TRUE(segments) << "a single numbered shard keeps its offset in a manifest";
  EXPECT_EQ(*segments, (std::vector<AudioSegment>{{"audio_0.mp3", 30.0}}));
}

TEST_F(MergeAudio, MissingAndNonPlainShardsAreSkipped) {
  write_file(dir_.path() / "outside.mp3", "not ours");
  shard(secondary(), "audio.mp3");
  // One entry points outside the folder, one names a file that does not exist, and only the last
  // can move: 10 plus the shift of 100 gives 110. The outside file does exist, so it is its name
  // that rules it out and not its absence.
  manifest(secondary(), {{"../outside.mp3", 0.0}, {"audio_0.mp3", 5.0}, {"audio.mp3", 10.0}});
  shard(primary(), "audio.mp3");
  LogCapture logs;
  ASSERT_TRUE(merge(100.0));

  EXPECT_TRUE(logs.contains("ignoring non-plain segment filename: \"../outside.mp3\""));
  EXPECT_EQ(read_file(dir_.path() / "outside.mp3"), "not ours");
  EXPECT_FALSE(fs::exists(secondary()));
  auto segments = read_segment_manifest(read_file(primary() / kManifestFile));
  ASSERT_TRUE(segments);
  EXPECT_EQ(*segments, (std::vector<AudioSegment>{{"audio.mp3", 0.0}, {"audio_0.mp3", 110.0}}));
}

TEST_F(MergeAudio, UnsafeIdsAreRefused) {
  shard(secondary(), "audio.mp3");
  // A parent path, a dot folder and an empty name, which would resolve to the audio folder itself.
  // Each is tried as the primary and as the secondary, since either one is used to build a path.
  for (const char* bad : {"..", ".orphaned-x", ""}) {
    auto as_primary = merge_audio(dir_.path(), dir_.path(), bad, 0.0, kSecondary, 1.0);
    ASSERT_FALSE(as_primary);
    EXPECT_EQ(as_primary.error().message, std::string("merge_audio: unsafe meeting id ") + bad);
    auto as_secondary = merge_audio(dir_.path(), dir_.path(), kPrimary, 0.0, bad, 1.0);
    ASSERT_FALSE(as_secondary);
    EXPECT_EQ(as_secondary.error().message, std::string("merge_audio: unsafe meeting id ") + bad);
  }
  // The shard is still in place after all the refused calls, one of which named this folder as the
  // secondary.
  EXPECT_TRUE(fs::exists(secondary() / "audio.mp3"));
}

TEST(ReadManifestForMerge, ListsExistingShardsOrTheUnnumberedFile) {
  TempFolder dir("vorma-merge");
  EXPECT_TRUE(read_manifest_for_merge(dir.path() / "absent").empty());
  // The folder exists now but is empty, so the fallback has no unnumbered file to offer.
  EXPECT_TRUE(read_manifest_for_merge(dir.path()).empty());
  write_file(dir.path() / "audio.wav", "wav");
  EXPECT_EQ(read_manifest_for_merge(dir.path()), (std::vector<AudioSegment>{{"audio.wav", 0.0}}));
  write_file(dir.path() / "audio_1.mp3", "one");
  // audio_0.mp3 is listed but was never written, so it drops out; the other two keep the
  // manifest's order and offsets. The numbered file counts only through the manifest.
  auto text = serialize_segment_manifest(
      std::vector<AudioSegment>{{"audio_1.mp3", 20.0}, {"audio_0.mp3", 0.0}, {"audio.wav", 40.0}});
  write_file(dir.path() / kManifestFile, *text);
  EXPECT_EQ(read_manifest_for_merge(dir.path()),
            (std::vector<AudioSegment>{{"audio_1.mp3", 20.0}, {"audio.wav", 40.0}}));
}

} // namespace
} // namespace vorma::app::audio
