/*
 * Runs copy_audio and copy_screenshots against real files in a temporary folder and compares the
 * returned paths, the folder's contents and the log lines. The Sidecars fixture lays out the
 * export, audio and media folders and supplies path helpers; ScreenshotCopies builds on it with
 * the app handle that copy_screenshots needs. The expected names use the base "weekly", so a
 * number in a name shows which list position it came from.
 */
#include "app/export/sidecars.h"

#include <gtest/gtest.h>

#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::exports {
namespace {

namespace fs = std::filesystem;
using vorma::testing::read_file;
using vorma::testing::write_file;

// Has to pass the id check in meeting_audio_folder; otherwise copy_audio would return an empty
// list before looking at any file.
constexpr std::string_view kMeeting = "3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e";

// An export folder beside the data directory's audio and media folders.
class Sidecars : public ::testing::Test {
protected:
  // Members are initialized before this body runs, so the helpers can already use dir.path(). The
  // export folder must exist because copy_audio fails without it.
  Sidecars() {
    fs::create_directories(exports_dir());
    fs::create_directories(meeting_dir());
    fs::create_directories(media_dir());
  }
  fs::path exports_dir() const { return dir.path() / "exports"; }
  fs::path audio_root() const { return dir.path() / "audio"; }
  fs::path meeting_dir() const { return audio_root() / std::string(kMeeting); }
  fs::path media_dir() const { return dir.path() / "media"; }
  std::string exports() const { return exports_dir().string(); }
  std::string exported(std::string_view name) const {
    return (exports_dir() / std::string(name)).string();
  }
  // Sorted because directory_iterator gives entries in no specified order. It does not descend, so
  // a subfolder shows up as a single name.
  std::vector<std::string> exported_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(exports_dir()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Writing this file is what sends copy_audio down the manifest route; tests that skip it
  // exercise the single-file route.
  void manifest(const std::string& json) { write_file(meeting_dir() / "segments.json", json); }

  vorma::testing::TempFolder dir{"vorma-sidecars"};
};

// audio_1.mp3 is never written, so position 1 stays unused. "stretch" has no dot and falls back to
// "mp3", which makes the third entry weekly_2.mp3.
TEST_F(Sidecars, ManifestEntriesAreNumberedByPositionAndMissingOnesLeaveGaps) {
  vorma::testing::LogCapture logs;
  manifest(R"([{"file":"audio_0.mp3","meetingTimeOffset":0},
               {"file":"audio_1.mp3","meetingTimeOffset":60},
               {"file":"stretch","meetingTimeOffset":120}])");
  write_file(meeting_dir() / "audio_0.mp3", "first");
  write_file(meeting_dir() / "stretch", "third");

  auto copies = copy_audio(exports(), {}, audio_root(), kMeeting, "weekly");
  ASSERT_TRUE(copies) << copies.error().message;
  EXPECT_EQ(*copies, (std::vector{exported("weekly_0.mp3"), exported("weekly_2.mp3")}));
  EXPECT_EQ(read_file(exports_dir() / "weekly_0.mp3"), "first");
  EXPECT_EQ(read_file(exports_dir() / "weekly_2.mp3"), "third");
  EXPECT_TRUE(logs.contains("Exported 2 audio file(s) for meeting " + std::string(kMeeting)));
}

TEST_F(Sidecars, ManifestNamesOutsideTheMeetingFolderAreNeverCopied) {
  // Both outside files really exist, so their absence from the export comes from the name check
  // and not from the skip for missing files.
  write_file(audio_root() / "secret.wav", "other meeting");
  write_file(dir.path() / "passwd", "system");
  manifest(R"([{"file":"../secret.wav","meetingTimeOffset":0},
               {"file":")" +
           (dir.path() / "passwd").string() + R"(","meetingTimeOffset":1},
               {"file":"..","meetingTimeOffset":2},
               {"file":"audio.ogg","meetingTimeOffset":3}])");
  write_file(meeting_dir() / "audio.ogg", "own");

  auto copies = copy_audio(exports(), {}, audio_root(), kMeeting, "weekly");
  ASSERT_TRUE(copies) << copies.error().message;
  // The three rejected entries use up positions 0 to 2, so the one plain name is copied under
  // number 3.
  EXPECT_EQ(*copies, std::vector{exported("weekly_3.ogg")});
  EXPECT_EQ(exported_names(), std::vector<std::string>{"weekly_3.ogg"});
}

// audio.mp3 would be a candidate for the single-file route. The "Exported 0" line is logged by the
// manifest route, which shows that no fallback took place.
TEST_F(Sidecars, AnUnreadableManifestCopiesNothing) {
  vorma::testing::LogCapture logs;
  manifest("{not json");
  write_file(meeting_dir() / "audio.mp3", "legacy beside a broken manifest");
  auto copies = copy_audio(exports(), {}, audio_root(), kMeeting, "weekly");
  ASSERT_TRUE(copies) << copies.error().message;
  EXPECT_TRUE(copies->empty());
  EXPECT_TRUE(logs.contains("Exported 0 audio file(s) for meeting "));
}

TEST_F(Sidecars, AFailedCopyEndsTheRunAndKeepsEarlierCopies) {
  manifest(R"([{"file":"audio_0.mp3","meetingTimeOffset":0},
               {"file":"audio_1.mp3","meetingTimeOffset":60}])");
  write_file(meeting_dir() / "audio_0.mp3", "first");
  write_file(meeting_dir() / "audio_1.mp3", "second");
  // A directory already holding the target name makes the second copy fail, after the first has
  // been completed.
  fs::create_directories(exports_dir() / "weekly_1.mp3");

  auto copies = copy_audio(exports(), {}, audio_root(), kMeeting, "weekly");
  ASSERT_FALSE(copies);
  EXPECT_TRUE(copies.error().message.starts_with("Failed to copy audio_1.mp3: "))
      << copies.error().message;
  EXPECT_EQ(read_file(exports_dir() / "weekly_0.mp3"), "first");
}

// The earlier export's copy is replaced whole: a second name of it keeps the
// old bytes, and no temporary file stays in the folder.
TEST_F(Sidecars, ACopyReplacesAnEarlierCopyInsteadOfRewritingIt) {
  manifest(R"([{"file":"audio_0.mp3","meetingTimeOffset":0}])");
  write_file(meeting_dir() / "audio_0.mp3", "new audio");
  write_file(exports_dir() / "weekly_0.mp3", "old audio");
  // Both names now refer to the same file data. Writing into weekly_0.mp3 in place would change
  // held.mp3 too, so held.mp3 keeps its old bytes only if the name is pointed at a new file.
  fs::create_hard_link(exports_dir() / "weekly_0.mp3", dir.path() / "held.mp3");

  auto copies = copy_audio(exports(), {}, audio_root(), kMeeting, "weekly");
  ASSERT_TRUE(copies) << copies.error().message;
  EXPECT_EQ(read_file(exports_dir() / "weekly_0.mp3"), "new audio");
  EXPECT_EQ(read_file(dir.path() / "held.mp3"), "old audio");
  EXPECT_EQ(exported_names(), std::vector<std::string>{"weekly_0.mp3"});
}

// With no manifest, mic.m4a is found by the single-file search and copied without a number. The
// target lies in the Meetings subfolder, so the weekly.m4a in the folder above is a different
// path.
TEST_F(Sidecars, AnOlderSingleFileKeepsItsExtensionUnnumbered) {
  write_file(meeting_dir() / "mic.m4a", "older");
  write_file(exports_dir() / "weekly.m4a", "stale copy");
  auto copies = copy_audio(exports(), {"Meetings"}, audio_root(), kMeeting, "weekly");
  ASSERT_TRUE(copies) << copies.error().message;
  const fs::path copy = exports_dir() / "Meetings" / "weekly.m4a";
  EXPECT_EQ(*copies, std::vector{copy.string()});
  EXPECT_EQ(read_file(copy), "older");
}

// Both cases succeed with an empty list, so the log level and the exact message are the only
// things that tell them apart.
TEST_F(Sidecars, NoPlayableAudioCopiesNothingAndSaysWhy) {
  struct Case {
    std::vector<std::string> files;
    log::Level level;
    std::string message;
  };
  const Case cases[] = {
      {{"mic.raw"},
       log::Level::Warn,
       "copy_audio: meeting " + std::string(kMeeting) +
           " has mic.raw/system.raw but no mixed audio file — the action ran before mix "
           "completed, OR mix failed (encode error, missing inputs). Audio was not copied."},
      {{"notes.txt"},
       log::Level::Debug,
       "copy_audio: meeting " + std::string(kMeeting) +
           " has no playable audio file; nothing to export"},
  };
  for (const Case& c : cases) {
    // Starts each case from an empty folder; a mic.raw left from the first would make the second
    // warn as well.
    fs::remove_all(meeting_dir());
    fs::create_directories(meeting_dir());
    for (const auto& name : c.files)
      write_file(meeting_dir() / name, "x");
    // Created inside the loop so that a line logged for one case cannot satisfy the next.
    vorma::testing::LogCapture logs;
    auto copies = copy_audio(exports(), {}, audio_root(), kMeeting, "weekly");
    ASSERT_TRUE(copies) << copies.error().message;
    EXPECT_TRUE(copies->empty());
    // Scans all captured lines, since other messages may be logged around the expected one; level
    // and text must match on the same line.
    bool logged = false;
    for (const auto& line : logs.lines())
      logged = logged || (line.level == c.level && line.message == c.message);
    EXPECT_TRUE(logged) << c.message;
  }
}

TEST_F(Sidecars, AMeetingWithoutAnAudioFolderHasNothingToExport) {
  vorma::testing::LogCapture logs;
  fs::remove_all(meeting_dir());
  auto copies = copy_audio(exports(), {}, audio_root(), kMeeting, "weekly");
  ASSERT_TRUE(copies) << copies.error().message;
  EXPECT_TRUE(copies->empty());
  EXPECT_TRUE(logs.contains("copy_audio: meeting_dir " + meeting_dir().string() +
                            " does not exist; nothing to export"));

  // The meeting's folder is still missing here, yet the result is an error and not an empty list,
  // because the export folder is resolved first.
  auto missing_export = copy_audio((dir.path() / "gone").string(), {}, audio_root(), kMeeting, "w");
  ASSERT_FALSE(missing_export);
  EXPECT_TRUE(missing_export.error().message.starts_with("Export directory does not exist: "));
}

class ScreenshotCopies : public Sidecars {
protected:
  // Each image's content carries its id, such as "png shot-2", so a test can tell which source a
  // copy came from. Ids restart at 0 on every call, so a later, shorter list matches the start of
  // an earlier one.
  std::vector<screenshot::Screenshot> shots(int count) {
    std::vector<screenshot::Screenshot> list;
    for (int i = 0; i < count; ++i) {
      screenshot::Screenshot shot;
      shot.id = "shot-" + std::to_string(i);
      write_file(screenshot::screenshot_png_path(media_dir(), shot.id), "png " + shot.id);
      list.push_back(shot);
    }
    return list;
  }
  Result<std::vector<std::string>> copy(const std::vector<screenshot::Screenshot>& list,
                                        bool keep_stale, std::vector<std::string> folders = {}) {
    return copy_screenshots(app, exports(), folders, list, media_dir(), "weekly", keep_stale);
  }

  // Members are initialized in declaration order, so shell and runtime must stay above app, which
  // is built from them.
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
};

// Going from five to three removes numbers 3 and 4, since the cleanup starts at the new count. The
// second round repeats this with keep_stale set, and all five files remain.
TEST_F(ScreenshotCopies, AShorterListRemovesTheStaleCopiesUnlessTheyAreKept) {
  ASSERT_TRUE(copy(shots(5), false));
  auto second = copy(shots(3), false);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, (std::vector{exported("weekly_0.png"), exported("weekly_1.png"),
                                  exported("weekly_2.png")}));
  EXPECT_EQ(exported_names(),
            (std::vector<std::string>{"weekly_0.png", "weekly_1.png", "weekly_2.png"}));
  EXPECT_EQ(read_file(exports_dir() / "weekly_2.png"), "png shot-2");

  ASSERT_TRUE(copy(shots(5), false));
  ASSERT_TRUE(copy(shots(3), true));
  EXPECT_EQ(exported_names().size(), 5u);
}

// Only the image is deleted; the list still has three entries. The cleanup therefore starts at 3
// and leaves weekly_2.png alone, although just two copies were made.
TEST_F(ScreenshotCopies, AMissingImageIsSkippedButKeepsItsNumber) {
  vorma::testing::LogCapture logs;
  auto list = shots(3);
  fs::remove(screenshot::screenshot_png_path(media_dir(), list[1].id));
  auto copies = copy(list, false);
  ASSERT_TRUE(copies) << copies.error().message;
  EXPECT_EQ(*copies, (std::vector{exported("weekly_0.png"), exported("weekly_2.png")}));
  EXPECT_TRUE(logs.contains("copy_screenshots: skipped " +
                            screenshot::screenshot_png_path(media_dir(), list[1].id).string() +
                            " ("));
  EXPECT_TRUE(logs.contains("Exported 2 screenshot(s) beside weekly"));
}

// The first call must not create the Meetings folder. The later ones use the existing export
// folder, where an empty list makes the cleanup start at 0 and remove both copies.
TEST_F(ScreenshotCopies, NoScreenshotsCreateNothingButClearAnExistingFolder) {
  auto none = copy({}, false, {"Meetings"});
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(fs::exists(exports_dir() / "Meetings"));

  ASSERT_TRUE(copy(shots(2), false));
  ASSERT_TRUE(copy({}, false));
  EXPECT_TRUE(exported_names().empty());
}

// Two screenshots make the cleanup start at 2: weekly_2.png goes, weekly_3.png does not exist, and
// the walk ends there, so weekly_4.png survives.
TEST_F(ScreenshotCopies, RemovalStopsAtTheFirstGap) {
  for (std::string name : {"weekly_2.png", "weekly_4.png"})
    write_file(exports_dir() / name, "old");
  ASSERT_TRUE(copy(shots(2), false));
  EXPECT_EQ(exported_names(),
            (std::vector<std::string>{"weekly_0.png", "weekly_1.png", "weekly_4.png"}));
}

TEST_F(ScreenshotCopies, SubfoldersAreCreatedAndCheckedForTheCopies) {
  auto copies = copy(shots(1), false, {"Meetings"});
  ASSERT_TRUE(copies) << copies.error().message;
  EXPECT_EQ(*copies, std::vector{(exports_dir() / "Meetings" / "weekly_0.png").string()});

  // A failed folder check fails the whole call, unlike a single image that cannot be copied. The
  // list is not empty, so the error comes through resolve_export_folder.
  auto escaping = copy(shots(1), false, {".."});
  ASSERT_FALSE(escaping);
  EXPECT_EQ(escaping.error().message, "Export subfolder escapes the export folder: ..");
}

} // namespace
} // namespace vorma::app::exports
