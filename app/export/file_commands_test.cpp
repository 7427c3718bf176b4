#include "app/export/file_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/testing/command_fixture.h"
#include "app/export/tracker.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_opener.h"

namespace vorma::app::exports {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A clock the test moves by hand.
struct ManualClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  RecentExports::Clock clock() {
    return [this] { return now; };
  }
};

TEST(RecentExports, CountsAPathForLessThanSixtySecondsThenForgetsIt) {
  ManualClock time;
  RecentExports tracker(time.clock());
  tracker.record("/home/ann/notes.md");
  time.now += 59s;
  EXPECT_TRUE(tracker.is_recent("/home/ann/notes.md"));
  time.now += 1s;
  EXPECT_FALSE(tracker.is_recent("/home/ann/notes.md"));
  // The refusal dropped the entry: a clock that steps back finds nothing.
  time.now -= 30s;
  EXPECT_FALSE(tracker.is_recent("/home/ann/notes.md"));
}

TEST(RecentExports, ComparesExactTextAndRestartsTheWindowOnASecondRecord) {
  ManualClock time;
  RecentExports tracker(time.clock());
  tracker.record("/home/ann/Notes.md");
  for (const char* other : {"/home/ann/notes.md", "/home/ann//Notes.md", "/home/ann/Notes.md/",
                            "home/ann/Notes.md", ""})
    EXPECT_FALSE(tracker.is_recent(other)) << other;
  time.now += 50s;
  tracker.record("/home/ann/Notes.md");
  time.now += 50s;
  EXPECT_TRUE(tracker.is_recent("/home/ann/Notes.md"));
}

class ExportFileCommands : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    app_.manage<shell::Opener>(opener_);
    app_.manage(std::make_shared<RecentExports>(time_.clock()));
    saved_ = (dir_.path() / "Standup.md").string();
    std::ofstream(saved_) << "# Standup\n";
  }

  CommandResult reveal(const std::string& path) {
    return call("export_reveal_file", Json{{"filePath", path}}, export_reveal_file_command);
  }
  CommandResult open(const std::string& path) {
    return call("export_open_file", Json{{"filePath", path}}, export_open_file_command);
  }

  ManualClock time_;
  std::shared_ptr<shell::testing::FakeOpener> opener_ =
      std::make_shared<shell::testing::FakeOpener>();
  std::string saved_;
};

TEST_F(ExportFileCommands, RevealAndOpenOnlyAPathSavedInTheLastMinute) {
  recent_exports(app_).record(saved_);
  time_.now += 59s;
  auto revealed = reveal(saved_);
  ASSERT_TRUE(revealed) << revealed.error().message;
  EXPECT_TRUE(revealed->is_null());
  auto opened = open(saved_);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_TRUE(opened->is_null());
  EXPECT_EQ(opener_->calls(),
            (std::vector<std::string>{"reveal_file " + saved_, "open_file " + saved_}));

  time_.now += 1s;
  auto late = reveal(saved_);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "Path not in recent exports; refusing to reveal");
  recent_exports(app_).record(saved_);
  time_.now += 60s;
  auto late_open = open(saved_);
  ASSERT_FALSE(late_open);
  EXPECT_EQ(late_open.error().message, "Path not in recent exports; refusing to open");
  EXPECT_EQ(opener_->calls().size(), 2u);
}

TEST_F(ExportFileCommands, RefusesBeforeStartingAnything) {
  const std::string never = (dir_.path() / "other.md").string();
  const std::string quoted = (dir_.path() / "say \"hi\".md").string();
  std::ofstream(quoted) << "x";
  const std::string deleted = (dir_.path() / "gone.md").string();
  for (const auto& path : {saved_, quoted, deleted})
    recent_exports(app_).record(path);

  struct Case {
    const char* name;
    bool reveal;
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"never saved", true, never, "Path not in recent exports; refusing to reveal"},
      {"never saved", false, never, "Path not in recent exports; refusing to open"},
      {"another letter case", true, (dir_.path() / "standup.md").string(),
       "Path not in recent exports; refusing to reveal"},
      {"deleted since", true, deleted, "File does not exist: " + deleted},
      {"deleted since", false, deleted, "File does not exist: " + deleted},
      {"a quote", true, quoted, "Refusing to reveal a path containing a quote"},
  };
  for (const Case& c : cases) {
    auto answer = c.reveal ? reveal(c.path) : open(c.path);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().message, c.error) << c.name;
  }
  EXPECT_TRUE(opener_->calls().empty());

  // Opening passes its path as one argument, so a quote is harmless there.
  ASSERT_TRUE(open(quoted));
  EXPECT_EQ(opener_->calls(), (std::vector<std::string>{"open_file " + quoted}));
}

TEST_F(ExportFileCommands, TheOpenersFailureIsTheCommandsError) {
  recent_exports(app_).record(saved_);
  opener_->fail_with("No application is registered as handling this file");
  auto revealed = reveal(saved_);
  ASSERT_FALSE(revealed);
  EXPECT_EQ(revealed.error().message,
            "Failed to reveal file: No application is registered as handling this file");
  auto opened = open(saved_);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message,
            "Failed to open file: No application is registered as handling this file");
}

TEST_F(ExportFileCommands, WithoutADisplayNothingIsStartedAndTheErrorSaysWhy) {
  recent_exports(app_).record(saved_);
  opener_->set_desktop(false);
  EXPECT_FALSE(can_show_exports(app_));
  auto revealed = reveal(saved_);
  ASSERT_FALSE(revealed);
  EXPECT_EQ(revealed.error().message, "Failed to reveal file: this session has no display");
  auto opened = open(saved_);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "Failed to open file: this session has no display");
  EXPECT_TRUE(opener_->calls().empty());

  opener_->set_desktop(true);
  EXPECT_TRUE(can_show_exports(app_));
  ASSERT_TRUE(open(saved_));
}

TEST_F(ExportFileCommands, PickDirectoryAnswersTheFolderOrNull) {
  shell_.answer_folder_dialogs({std::optional<fs::path>("/home/ann/Exports"),
                                std::optional<fs::path>(), std::optional<fs::path>(fs::path())});
  auto chosen = call("export_pick_directory", Json::object(), export_pick_directory_command);
  ASSERT_TRUE(chosen) << chosen.error().message;
  EXPECT_EQ(*chosen, "/home/ann/Exports");
  for (const char* why : {"cancelled", "not a local path"}) {
    auto none = call("export_pick_directory", Json::object(), export_pick_directory_command);
    ASSERT_TRUE(none) << why;
    EXPECT_TRUE(none->is_null()) << why;
  }
  const auto dialogs = shell_.folder_dialogs();
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0].title, "");
  // Nothing is written to the settings: the front end keeps the choice.
  EXPECT_TRUE(shell_.emitted().empty());
}

class ExportRunAction : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    settings::Settings value;
    settings::PostMeetingAction unfinished;
    unfinished.id = "folder-1";
    unfinished.name = "Notes folder";
    unfinished.enabled = true;
    unfinished.destination = settings::FolderDestination{}; // no directory yet
    value.post_meeting_actions.push_back(unfinished);
    settings::PostMeetingAction disabled = unfinished;
    disabled.id = "folder-2";
    disabled.enabled = false;
    settings::FolderDestination folder;
    folder.directory = out_.string();
    disabled.destination = folder;
    value.post_meeting_actions.push_back(disabled);
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", value);
  }
  CommandResult run(const char* action) {
    return call("export_run_action", Json{{"meetingId", "m1"}, {"actionId", action}},
                export_run_action_command);
  }
  fs::path out_ = dir_.path() / "out";
};

TEST_F(ExportRunAction, RefusesAnUnknownOrUnfinishedAction) {
  auto unknown = run("nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "no post-meeting action with id nope");
  auto unfinished = run("folder-1");
  ASSERT_FALSE(unfinished);
  EXPECT_EQ(unfinished.error().message, "this action isn't finished being set up");
}

TEST_F(ExportRunAction, RunsADisabledButFinishedActionByHand) {
  exec("INSERT INTO meeting (id, title, startedAt, state) VALUES ('m1', 'Standup', 1, 'ended')");
  fs::create_directories(out_);
  auto ran = run("folder-2");
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_TRUE(ran->is_null());
  EXPECT_FALSE(fs::is_empty(out_));
}

class ExportActionPoints : public commands::testing::LibraryCommandTest {
protected:
  CommandResult markdown(const char* meeting) {
    return call("export_action_points_markdown", Json{{"meetingId", meeting}},
                export_action_points_markdown_command);
  }
};

TEST_F(ExportActionPoints, NullWithoutActionPoints) {
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m1', 1, 'ended')");
  auto text = markdown("m1");
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_TRUE(text->is_null());
}

TEST_F(ExportActionPoints, OneTaskLinePerPointWithAssigneeLabels) {
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m1', 1, 'ended');"
       "INSERT INTO speaker (id, label) VALUES ('s1', 'Ops lead'), ('s2', NULL);"
       "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES "
       "('m1', 's1', 1), ('m1', 's2', 1);"
       "INSERT INTO action_point (id, sourceMeetingId, description, status, assigneeSpeakerId, "
       "createdAt, updatedAt) VALUES "
       "('ap1', 'm1', 'Send the notes', 'open', 's1', 2, 2),"
       "('ap2', 'm1', 'Draft the migration', 'suggested', NULL, 3, 3),"
       "('ap3', 'm1', 'Book the room', 'done', 's2', 1, 1);"
       "INSERT INTO action_point_meeting VALUES ('ap1', 'm1', 1), ('ap2', 'm1', 1), "
       "('ap3', 'm1', 1);");
  auto text = markdown("m1");
  ASSERT_TRUE(text) << text.error().message;
  ASSERT_TRUE(text->is_string());
  const std::string lines = text->get<std::string>();
  // Suggested first, then open, then the rest; no heading, no final line feed.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
  EXPECT_FALSE(lines.ends_with('\n')) << lines;
  const auto draft = lines.find("Draft the migration");
  const auto send = lines.find("Send the notes — Ops lead");
  const auto book = lines.find("Book the room");
  ASSERT_NE(draft, std::string::npos) << lines;
  ASSERT_NE(send, std::string::npos) << lines;
  ASSERT_NE(book, std::string::npos) << lines;
  EXPECT_LT(draft, send);
  EXPECT_LT(send, book);
}

} // namespace
} // namespace vorma::app::exports
