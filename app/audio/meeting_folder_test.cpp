/*
 * Checks the path and name rules as tables of accepted and rejected inputs, and the disk helpers
 * against real temporary folders. The disk tests create just the files a case needs, call one
 * helper, and compare its answer or the resulting folder contents. Failed renames are observed
 * through captured log lines, because move_track_files returns nothing.
 */
#include "app/audio/meeting_folder.h"

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio {
namespace {

using vorma::testing::read_file;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

TEST(MeetingAudioFolder, OnlyALowercaseUuidV4NamesAFolder) {
  const std::filesystem::path audio = "/data/audio";
  const std::string id = "3f2b8c1e-4d5a-4b6c-9d7e-0123456789ab";
  EXPECT_EQ(meeting_audio_folder(audio, id), audio / id);
  // Most entries break one rule of the accepted id above: letter case, version digit, variant
  // digit or dashes. The rest are a climbing path, names of other dot folders and the empty
  // string, none of which may resolve to a path.
  for (const char* bad : {
           "3F2B8C1E-4D5A-4B6C-9D7E-0123456789AB", // upper case
           "3f2b8c1e-4d5a-1b6c-9d7e-0123456789ab", // version 1
           "3f2b8c1e-4d5a-4b6c-cd7e-0123456789ab", // wrong variant
           "3f2b8c1e4d5a4b6c9d7e0123456789ab",     // no dashes
           "../3f2b8c1e-4d5a-4b6c-9d7e-01234567",  // climbs
           ".active_session",
           ".orphaned-3f2b8c1e-4d5a-4b6c-9d7e-0123456789ab",
           "",
       })
    EXPECT_FALSE(meeting_audio_folder(audio, bad)) << bad;
}

TEST(IsPlainFileName, AcceptsOneOrdinaryNameOnly) {
  for (const char* plain : {"audio.mp3", "audio_0.mp3", ".hidden", "a..b", "x"})
    EXPECT_TRUE(is_plain_file_name(plain)) << plain;
  for (const char* bad : {"", ".", "..", "../audio.mp3", "sub/audio.mp3", "/etc/passwd",
                          "sub\\audio.mp3", "C:audio.mp3", "audio.mp3/"})
    EXPECT_FALSE(is_plain_file_name(bad)) << bad;
  // The explicit length keeps the NUL inside the view; built from the plain literal it would end
  // at "a", which is accepted.
  EXPECT_FALSE(is_plain_file_name(std::string_view("a\0b", 3)));
}

TEST(FindLegacyAudio, TakesTheFirstPresentInFixedOrder) {
  // The first three cases drop the winner of the case before, so each step shows the next name in
  // the priority order. Numbered files and track files never count, as the last two filled folders
  // show.
  const struct {
    std::vector<std::string> present;
    std::optional<std::string> expected;
  } cases[] = {
      {{"mic.m4a", "audio.m4a", "audio.wav", "audio.mp3"}, "audio.mp3"},
      {{"mic.m4a", "audio.m4a", "audio.wav"}, "audio.wav"},
      {{"mic.m4a", "audio.m4a"}, "audio.m4a"},
      {{"mic.m4a", "audio_0.mp3"}, "mic.m4a"},
      {{"audio_0.mp3", "audio.mic.mp3"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    TempFolder dir("vorma-folder");
    for (const auto& name : c.present)
      write_file(dir.path() / name, "x");
    EXPECT_EQ(find_legacy_audio(dir.path()), c.expected) << c.present.size();
  }
  // A missing folder gives no file instead of throwing.
  EXPECT_EQ(find_legacy_audio("/nonexistent/vorma/folder"), std::nullopt);
}

// The file written is empty, so presence alone decides, not size. A fresh folder per name makes
// sure each raw file is enough by itself.
TEST(HasRawCaptureFiles, EitherRawFileCounts) {
  for (const char* name : {"mic.raw", "system.raw"}) {
    TempFolder dir("vorma-folder");
    EXPECT_FALSE(has_raw_capture_files(dir.path()));
    write_file(dir.path() / name, "");
    EXPECT_TRUE(has_raw_capture_files(dir.path())) << name;
  }
}

TEST(IsUnnumberedAudioName, IsAudioDotAndOneExtension) {
  for (const char* yes : {"audio.mp3", "audio.wav", "audio.m4a", "audio.x"})
    EXPECT_TRUE(is_unnumbered_audio_name(yes)) << yes;
  // "audio." has no extension, "audio" has no dot, and "xaudio.mp3" shows that the match is tied
  // to the start of the name.
  for (const char* no : {"audio_0.mp3", "audio.mic.mp3", "audio.tar.mp3", "audio.", "audio",
                         "mic.m4a", "xaudio.mp3"})
    EXPECT_FALSE(is_unnumbered_audio_name(no)) << no;
}

// "a.b.wav" is the case that tells the last dot from the first: splitting at the first would give
// "a.mic.b.wav".
TEST(TrackFileNames, SplitAtTheLastDot) {
  const struct {
    const char* name;
    const char* mic;
    const char* system;
  } cases[] = {
      {"audio.mp3", "audio.mic.mp3", "audio.system.mp3"},
      {"audio_2.mp3", "audio_2.mic.mp3", "audio_2.system.mp3"},
      {"recording", "recording.mic.mp3", "recording.system.mp3"},
      {"a.b.wav", "a.b.mic.wav", "a.b.system.wav"},
  };
  for (const auto& c : cases) {
    const auto [mic, system] = track_file_names(c.name);
    EXPECT_EQ(mic, c.mic);
    EXPECT_EQ(system, c.system);
  }
}

TEST(MoveTrackFiles, MovesPresentTracksReplacingTargetsAndLogsFailures) {
  TempFolder from("vorma-folder");
  TempFolder to("vorma-folder");
  write_file(from.path() / "audio.mic.mp3", "mic");
  write_file(to.path() / "audio_3.mic.mp3", "old");
  // Only the microphone track exists, so the system track is skipped silently. The empty source
  // folder afterwards proves a move rather than a copy, and the content "mic" proves that "old"
  // was replaced.
  move_track_files(from.path(), "audio.mp3", to.path(), "audio_3.mp3");
  EXPECT_TRUE(from.entries().empty());
  EXPECT_EQ(to.entries(), std::vector<std::string>{"audio_3.mic.mp3"});
  EXPECT_EQ(read_file(to.path() / "audio_3.mic.mp3"), "mic");

  write_file(from.path() / "audio.mic.mp3", "mic");
  write_file(from.path() / "audio.system.mp3", "system");
  vorma::testing::LogCapture logs;
  // The target folder "absent" is never created, so both renames fail. Two log lines show that the
  // first failure does not stop the second attempt, and both sources must still be there.
  move_track_files(from.path(), "audio.mp3", to.path() / "absent", "audio.mp3");
  EXPECT_TRUE(logs.contains("Failed to move track audio.mic.mp3 → audio.mic.mp3: "));
  EXPECT_TRUE(logs.contains("Failed to move track audio.system.mp3 → audio.system.mp3: "));
  EXPECT_EQ(from.entries(), (std::vector<std::string>{"audio.mic.mp3", "audio.system.mp3"}));
}

} // namespace
} // namespace vorma::app::audio
