/*
 * Runs the folder action against a real temporary export folder and checks which files it leaves
 * there, what the document says and which failures reach the caller. The fixture adds one meeting,
 * and each test builds its action with the switches it needs, runs it and looks at the folder by
 * extension. Expected names come from the same function that the action uses for its stem, so the
 * tests do not depend on the exact filename format.
 */
#include "app/export/actions/folder_action.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/audio/meeting_folder.h"
#include "app/export/actions/testing/actions_fixture.h"
#include "app/export/filename.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::exports {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMeeting = "8a7b6c5d-4e3f-4a2b-9c1d-0e9f8a7b6c5d";
constexpr double kStartedAt = 1'700'000'000;

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Makes the parent folders first, since an output stream does not create them. The temporary
// stream closes at the end of the statement, so the text is on disk before the action runs.
void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The names of the files in `dir` with this extension, sorted.
std::vector<std::string> files_with(const fs::path& dir, std::string_view extension) {
  std::vector<std::string> names;
  // A missing folder counts as one without files; directory_iterator would throw on it.
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == extension) names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order, so the names are sorted to make comparisons
  // stable.
  std::sort(names.begin(), names.end());
  return names;
}

class FolderActionTest : public testing::ActionsTest {
protected:
  void SetUp() override {
    ActionsTest::SetUp();
    add_meeting(kMeeting, "Design Review", kStartedAt);
  }

  // By default the file lands directly in the export folder with no copies. The template body "#
  // {title:raw}\n" becomes "# Design Review\n" for the fixture's meeting.
  ResolvedAction action(std::optional<std::string> subfolder = std::nullopt, bool audio = false,
                        bool screenshots = false) {
    ResolvedAction resolved;
    resolved.id = "f1";
    resolved.name = "Notes";
    settings::FolderDestination folder;
    folder.directory = export_dir().string();
    folder.subfolder_template = std::move(subfolder);
    folder.audio = audio;
    folder.screenshots = screenshots;
    resolved.destination = folder;
    resolved.payload = settings::DocumentTemplate{"t", "Title", "# {title:raw}\n"};
    resolved.filename_rule = std::string(kDefaultFilenameRule);
    return resolved;
  }

  std::string stem() const {
    return suggested_filename(kDefaultFilenameRule, std::string("Design Review"), kStartedAt);
  }

  // A screenshot needs both halves: the database row that ties it to the meeting, and the image in
  // the media folder named after its ID. `start` serves as start time and creation time alike.
  void add_screenshot(std::string_view id, double start) {
    exec(fmt::format("INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt) "
                     "VALUES ('{}', '{}', {}, 4, 4, {})",
                     id, kMeeting, start, start));
    write_text(state_->media_dir / fmt::format("{}.png", id), "png");
  }

  Status run(const ResolvedAction& resolved, std::string_view meeting_id = kMeeting) {
    return run_folder_action(app_, pool_, meeting_id, resolved);
  }
};

// The manifest names two recordings, at offsets 0 and 60, so two audio files are expected beside
// the document, along with one image per screenshot row. Only the number of copies is checked, not
// their names.
TEST_F(FolderActionTest, DocumentAudioAndScreenshotsLandInTheSubfolder) {
  const fs::path meeting_audio = state_->audio_dir / kMeeting;
  write_text(meeting_audio / "audio_1.mp3", "first");
  write_text(meeting_audio / "audio.mp3", "second");
  write_text(meeting_audio / audio::kManifestFile,
             R"([{"file":"audio_1.mp3","meetingTimeOffset":0},)"
             R"({"file":"audio.mp3","meetingTimeOffset":60}])");
  add_screenshot("9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d", 5);
  add_screenshot("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", 9);

  const Status done = run(action("Meetings", /*audio=*/true, /*screenshots=*/true));
  ASSERT_TRUE(done) << done.error().message;
  const fs::path folder = export_dir() / "Meetings";
  EXPECT_EQ(read_text(folder / (stem() + ".md")), "# Design Review\n");
  EXPECT_EQ(files_with(folder, ".mp3").size(), 2u);
  EXPECT_EQ(files_with(folder, ".png").size(), 2u);
}

// The meeting does have a screenshot here, so the empty result comes from the switch and not from
// a lack of images.
TEST_F(FolderActionTest, WithoutScreenshotsNoImageIsCopied) {
  add_screenshot("9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d", 5);
  const Status done = run(action());
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(files_with(export_dir(), ".md"), std::vector<std::string>{stem() + ".md"});
  EXPECT_TRUE(files_with(export_dir(), ".png").empty());
}

// The meeting has no screenshots, so nothing new is copied, yet the planted "_0" and "_1" images
// must still go. This shows that the clean-up does not depend on having new copies to write.
TEST_F(FolderActionTest, ScreenshotsOnRemovesStaleCopiesOfTheStem) {
  write_text(export_dir() / (stem() + "_0.png"), "old");
  write_text(export_dir() / (stem() + "_1.png"), "old");
  const Status done = run(action(std::nullopt, false, /*screenshots=*/true));
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(fs::exists(export_dir() / (stem() + ".md")));
  EXPECT_TRUE(files_with(export_dir(), ".png").empty());
}

// Both runs share meeting and filename rule and therefore the stem, so the second write must hit
// the same path. The changed body proves that the content was replaced and that no second file was
// made.
TEST_F(FolderActionTest, ASecondRunReplacesTheFile) {
  ASSERT_TRUE(run(action()));
  ResolvedAction second = action();
  std::get<settings::DocumentTemplate>(second.payload).body = "again {title:raw}\n";
  ASSERT_TRUE(run(second));
  EXPECT_EQ(files_with(export_dir(), ".md"), std::vector<std::string>{stem() + ".md"});
  EXPECT_EQ(read_text(export_dir() / (stem() + ".md")), "again Design Review\n");
}

TEST_F(FolderActionTest, FailuresWriteNothing) {
  // The subfolder rule refuses {title}. It is resolved after composing but before the write, which
  // is why the folder is still empty at the end.
  const Status title_rule = run(action("{title}"));
  ASSERT_FALSE(title_rule);
  EXPECT_FALSE(title_rule.error().message.empty());

  const Status missing = run(action(), "7f7f7f7f-7f7f-4f7f-8f7f-7f7f7f7f7f7f");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Meeting not found: 7f7f7f7f-7f7f-4f7f-8f7f-7f7f7f7f7f7f");

  EXPECT_TRUE(fs::is_empty(export_dir()));
}

TEST_F(FolderActionTest, AFailedAudioCopyIsLoggedAndTheActionSucceeds) {
  write_text(state_->audio_dir / kMeeting / audio::kMixedFile, "mp3");
  // A folder where the copy would go makes it fail.
  fs::create_directories(export_dir() / (stem() + ".mp3"));
  vorma::testing::LogCapture logs;
  const Status done = run(action(std::nullopt, /*audio=*/true));
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(fs::exists(export_dir() / (stem() + ".md")));
  // Only errors with the action's own prefix are counted, so messages logged by other code during
  // the copy do not disturb the count of one.
  std::vector<std::string> action_errors;
  for (const auto& line : logs.lines())
    if (line.level == log::Level::Error && line.message.starts_with("[action] "))
      action_errors.push_back(line.message);
  ASSERT_EQ(action_errors.size(), 1u);
  EXPECT_TRUE(action_errors[0].starts_with("[action] Failed to copy audio: ")) << action_errors[0];
}

TEST_F(FolderActionTest, WithoutTheStateTheDocumentIsWrittenWithoutSidecars) {
  // A second handle on a bare shell finds no AppState, while the pool and runtime are still the
  // fixture's. Composing and writing therefore work, and only the step that needs the state's
  // folders is skipped.
  shell::testing::FakeShell bare_shell;
  AppHandle bare{bare_shell, runtime_};
  write_text(state_->audio_dir / kMeeting / audio::kMixedFile, "mp3");
  vorma::testing::LogCapture logs;
  const Status done = run_folder_action(bare, pool_, kMeeting, action(std::nullopt, true, true));
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(fs::exists(export_dir() / (stem() + ".md")));
  EXPECT_TRUE(files_with(export_dir(), ".mp3").empty());
  EXPECT_TRUE(logs.contains("[action] AppState unavailable for sidecar copy"));
}

} // namespace
} // namespace vorma::app::exports
