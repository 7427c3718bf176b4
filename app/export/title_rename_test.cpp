/*
 * Checks the rename at three depths: the name rule on plain strings, the folder rename on real
 * files in a temporary folder, and the title change on a library holding a meeting, a segment and
 * two screenshots. The fixtures write an old export by hand, and the tests then compare sorted
 * folder listings, file contents, log lines and emitted events. Tests that call
 * rename_exported_files directly can look at the result at once, while those that go through the
 * hook poll for it, because the work runs in the background. Settings must be installed before a
 * job is built, since the job's action is resolved against their snapshot.
 */
#include "app/export/title_rename.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include <fmt/core.h>

#include "app/commands/testing/command_fixture.h"
#include "app/export/actions/folder_lock.h"
#include "app/settings/store.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::exports {
namespace {

namespace fs = std::filesystem;
using vorma::testing::read_file;
using vorma::testing::write_file;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ExportBaseNames, AFileBelongsToABaseByDotOrNumberedSuffix) {
  struct Case {
    std::string name;
    std::optional<std::string> rest;
  };
  // An empty rest means the name does not belong to the base "weekly". In weekly_12.png the digits
  // run up to a single dot, giving _12.png; in weekly_1_2.png a second underscore breaks the run,
  // so the name is refused.
  const Case cases[] = {
      {"weekly.md", ".md"},
      {"weekly.pdf", ".pdf"},
      {"weekly_0.mp3", "_0.mp3"},
      {"weekly_12.png", "_12.png"},
      {"weekly-notes.md", {}},
      {"weekly_a.png", {}},
      {"weekly_.png", {}},
      {"weekly.tar.gz", {}},
      {"weekly", {}},
      {"weekly.", {}},
      {"weekly_3.", {}},
      {"weekly_3", {}},
      {"Weekly.md", {}},
      {"weekly_1_2.png", {}},
      {"weekly_1.tar.gz", {}},
  };
  for (const Case& c : cases) {
    auto rest = rest_after_base(c.name, "weekly");
    // The view is copied into an owned string so that both sides have the same optional type.
    EXPECT_EQ(rest ? std::optional<std::string>(*rest) : std::nullopt, c.rest) << c.name;
  }
}

// The constructor body may call folder() although dir is declared last, because members are
// initialised before the body runs.
class RenameFiles : public ::testing::Test {
protected:
  RenameFiles() { fs::create_directories(folder()); }
  fs::path folder() const { return dir.path() / "Meetings"; }
  Result<std::vector<RenamedFile>> rename(std::string_view old_base, std::string_view new_base) {
    return rename_files_in_folder(dir.path().string(), {"Meetings"}, old_base, new_base);
  }
  // Each file holds its own first name as content, so a test can tell after a rename which file it
  // came from.
  void touch(std::initializer_list<std::string> names) {
    for (const auto& name : names)
      write_file(folder() / name, name);
  }
  vorma::testing::TempFolder dir{"vorma-rename"};
};

TEST_F(RenameFiles, RenamesEveryFileOfTheOldBaseAndNothingElse) {
  vorma::testing::LogCapture logs;
  touch({"weekly.md", "weekly.pdf", "weekly_0.mp3", "weekly_12.png", "weekly-notes.md",
         "weekly_a.png", "weekly_.png", "weekly.tar.gz", "weekly", "Weekly.md"});
  // A directory and a symbolic link whose names fit the rule: both must stay, as only regular
  // files are renamed. The link's target moves to review.pdf, so the link dangles afterwards but
  // is still listed.
  fs::create_directories(folder() / "weekly.txt");
  fs::create_symlink(folder() / "weekly.pdf", folder() / "weekly.lnk");

  auto renamed = rename("weekly", "review");
  ASSERT_TRUE(renamed) << renamed.error().message;
  // The four are weekly.md, weekly.pdf, weekly_0.mp3 and weekly_12.png.
  EXPECT_EQ(renamed->size(), 4u);
  for (const RenamedFile& file : *renamed)
    EXPECT_EQ(fs::path(file.old_path).parent_path(), folder());
  // Expected names stand in byte order, where '-' sorts before '.' and '.' before '_'.
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{
                                    "Weekly.md", "review.md", "review.pdf", "review_0.mp3",
                                    "review_12.png", "weekly", "weekly-notes.md", "weekly.lnk",
                                    "weekly.tar.gz", "weekly.txt", "weekly_.png", "weekly_a.png"}));
  EXPECT_EQ(read_file(folder() / "review_12.png"), "weekly_12.png");
  EXPECT_TRUE(logs.contains("Export rename: 4 file(s) weekly → review"));
}

TEST_F(RenameFiles, ATakenNameIsSkippedWithAWarning) {
  vorma::testing::LogCapture logs;
  // review.md takes the name weekly.md would get. The skip concerns that one file and is no error:
  // weekly_0.png still moves, and the result lists only it.
  touch({"weekly.md", "weekly_0.png", "review.md"});
  auto renamed = rename("weekly", "review");
  ASSERT_TRUE(renamed) << renamed.error().message;
  ASSERT_EQ(renamed->size(), 1u);
  EXPECT_EQ(renamed->at(0), (RenamedFile{(folder() / "weekly_0.png").string(),
                                         (folder() / "review_0.png").string()}));
  EXPECT_EQ(read_file(folder() / "review.md"), "review.md");
  EXPECT_TRUE(logs.contains("Export rename skipped — destination exists: " +
                            (folder() / "review.md").string()));
}

TEST_F(RenameFiles, ANewBaseThatExtendsTheOldOneRenamesEachFileOnce) {
  // weekly.md becomes weekly_1.md, which again fits the old base with the rest _1.md. Were it
  // picked up a second time, it would end as weekly_1_1.md.
  touch({"weekly.md", "weekly_0.png", "weekly_1.png"});
  auto renamed = rename("weekly", "weekly_1");
  ASSERT_TRUE(renamed) << renamed.error().message;
  // weekly_1.png is itself a file of the old base; its new name is free.
  EXPECT_EQ(names_in(folder()),
            (std::vector<std::string>{"weekly_1.md", "weekly_1_0.png", "weekly_1_1.png"}));
}

TEST_F(RenameFiles, AMissingFolderRenamesNothingAndCreatesNothing) {
  auto renamed = rename_files_in_folder(dir.path().string(), {"gone", "deeper"}, "weekly", "x");
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_TRUE(renamed->empty());
  EXPECT_FALSE(fs::exists(dir.path() / "gone"));

  // A list entry stands for a single path component, so a/b is an error even though no such folder
  // exists, whereas the plain missing names above gave an empty success.
  auto escaping = rename_files_in_folder(dir.path().string(), {"a/b"}, "weekly", "x");
  ASSERT_FALSE(escaping);
  EXPECT_EQ(escaping.error().message, "Export subfolder escapes the export folder: a/b");
}

TEST_F(RenameFiles, AFailedRenamePutsTheEarlierOnesBack) {
  touch({"w.md", "w_0.png", "w_1.png", "w_12.png"});
  // Too long a name for the file system once the longest suffix is added.
  const std::string long_base(250, 'r');
  // With the common limit of 255 bytes for a name, .md makes 250 + 3 = 253 and fits, while _0.png
  // makes 250 + 6 = 256 and fails. So w.md may already be renamed when the error comes, and has to
  // be put back.
  auto renamed = rename("w", long_base);
  ASSERT_FALSE(renamed);
  // The message is compared only up to the first letter of the file name, since the test does not
  // settle which file fails first.
  EXPECT_TRUE(renamed.error().message.starts_with("Failed to rename " + folder().string() + "/w"))
      << renamed.error().message;
  EXPECT_EQ(names_in(folder()),
            (std::vector<std::string>{"w.md", "w_0.png", "w_1.png", "w_12.png"}));
}

// Waits for work started in the background (a guard against a hung test, not
// a timing expectation).
template <class Done> bool eventually(Done done) {
  // 2000 rounds of 5 ms give up after about ten seconds. The condition is called again and again,
  // so it must be free of side effects.
  for (int i = 0; i < 2000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Asks once more, so that a condition met during the last sleep still counts.
  return done();
}

constexpr std::string_view kMeeting = "3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e";
constexpr double kStartedAt = 1741165620; // 5 Mar 2025

// A meeting retitled from "Weekly" to "Review" in a real library, with the
// exports of folder actions whose file-name rule is "{title}".
class ExportTitleChange : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    // The base set-up comes first: the state and database used below belong to it.
    LibraryCommandTest::SetUp();
    state_->media_dir = dir.path() / "media";
    fs::create_directories(state_->media_dir);
    // The row already holds the new title, as it does when the hook runs; "Weekly" reaches the
    // code only as the previous title.
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, state) VALUES ('{}', 'Review', "
                     "{}, 'ended')",
                     kMeeting, kStartedAt));
    exec(fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                     "createdAt) VALUES ('s1', '{}', 'microphone', 'Hello there', 1, 2, 1)",
                     kMeeting));
    for (int i = 0; i < 2; ++i) {
      const std::string id = "shot-" + std::to_string(i);
      exec(fmt::format("INSERT INTO screenshot (id, meetingId, startTime, width, height, "
                       "createdAt) VALUES ('{}', '{}', {}, 10, 10, {})",
                       id, kMeeting, 1.5 + i, 1.5 + i));
      // The content differs from the "old image" that exported_under writes, which lets a test
      // tell a fresh copy from a renamed one.
      write_file(state_->media_dir / (id + ".png"), "png " + id);
    }
  }
  void TearDown() override {
    // Background tasks end before the application handle goes.
    runtime_.shutdown();
    LibraryCommandTest::TearDown();
  }

  // The file-name rule "{title}" turns the title Review into the base review. The payload names
  // the template "notes", which use_actions has to add for the action to resolve. Without
  // subfolders the files lie directly in the directory.
  static settings::PostMeetingAction folder_action(std::string id, fs::path directory,
                                                   bool rename_on_title_change, bool enabled,
                                                   std::optional<std::string> subfolders = {}) {
    settings::FolderDestination destination;
    destination.directory = directory.string();
    destination.filename_template = "{title}";
    destination.subfolder_template = std::move(subfolders);
    destination.screenshots = true;
    destination.rename_on_title_change = rename_on_title_change;
    settings::PostMeetingAction action;
    action.id = id;
    action.name = "Folder " + id;
    action.enabled = enabled;
    action.destination = destination;
    action.payload = settings::DocumentPayload{"notes"};
    return action;
  }
  void use_actions(std::vector<settings::PostMeetingAction> actions) {
    settings::Settings value = settings::default_settings();
    // "{title:raw}" keeps the title as written, so the heading reads "# Review" while the file is
    // review.md.
    value.document_templates.push_back({"notes", "Notes", "# {title:raw}\n\n{transcript}\n"});
    value.post_meeting_actions = std::move(actions);
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir.path() / "settings.json", std::move(value));
  }
  // A folder action's earlier export under the old title: the document and
  // its two screenshot copies.
  fs::path exported_under(std::string_view base, std::string_view sub) {
    // An empty sub leaves the path at the temporary folder itself. The document links weekly_0.png
    // whatever the base, so an unchanged text shows that no rewrite took place.
    const fs::path folder = dir.path() / std::string(sub);
    fs::create_directories(folder);
    write_file(folder / (std::string(base) + ".md"), "# Weekly\n\n![](weekly_0.png)\n");
    for (int i = 0; i < 2; ++i)
      write_file(folder / fmt::format("{}_{}.png", base, i), "old image");
    return folder;
  }
  // The hook object is gone when this returns, while its background work may still be running;
  // callers wait for the effects.
  void change_title() {
    ExportTitleChangeHook hook;
    hook.refresh_exports_after_rename(app_, state_, std::string(kMeeting), "Review",
                                      meetings::PreviousTitle{"Weekly", kStartedAt},
                                      meetings::TitleAnnouncement::InBackground);
  }
  // Call use_actions first, as the action is resolved against the current settings. It throws
  // because a gtest ASSERT can only be used in a function that returns void.
  RenameJob job_for(const settings::PostMeetingAction& action) {
    auto resolved = resolve_action(*state_->settings->snapshot(), action);
    if (!resolved) throw std::runtime_error("the folder action does not resolve");
    return RenameJob{std::string(kMeeting), "Weekly", kStartedAt, *resolved, {},
                     state_->media_dir,     pool_};
  }

  vorma::testing::TempFolder dir{"vorma-title-change"};
};

TEST_F(ExportTitleChange, TheEventCarriesTheStoredTitle) {
  // The stored "Review" wins over "Given". The next two calls fall back to "Given", one for want
  // of a row and the other for want of a pool.
  emit_title_updated(app_, pool_, std::string(kMeeting), "Given", std::string("Weekly"));
  emit_title_updated(app_, pool_, "no-such-meeting", "Given", std::nullopt);
  emit_title_updated(app_, nullptr, std::string(kMeeting), "Given", std::nullopt);
  const auto emitted = shell_.emitted();
  ASSERT_EQ(emitted.size(), 3u);
  EXPECT_EQ(emitted[0].event, "meeting:title_updated");
  // Comparing the dumped text also fixes the key order and the null for a missing previous title.
  EXPECT_EQ(
      emitted[0].payload.dump(),
      fmt::format(R"({{"meetingId":"{}","title":"Review","previousTitle":"Weekly"}})", kMeeting));
  EXPECT_EQ(emitted[1].payload.dump(),
            R"({"meetingId":"no-such-meeting","title":"Given","previousTitle":null})");
  EXPECT_EQ(emitted[2].payload["title"], "Given");
}

TEST_F(ExportTitleChange, WithoutSettingsOnlyTheWindowsAreTold) {
  // No actions are installed by this test, yet the event is still due: the announcement does not
  // depend on a rename.
  change_title();
  ASSERT_TRUE(eventually([&] { return !shell_.emitted().empty(); }));
  EXPECT_EQ(shell_.emitted().at(0).event, "meeting:title_updated");
}

TEST_F(ExportTitleChange, AFileNameRuleWithoutTheTitleHasNothingToRename) {
  vorma::testing::LogCapture logs;
  auto action = folder_action("a", dir.path() / "A", true, true);
  // A fixed rule gives the base "meeting" for the old title and the new one alike, so the task
  // ends before it renames or rewrites anything.
  std::get<settings::FolderDestination>(action.destination).filename_template = "meeting";
  use_actions({action});
  const fs::path folder = exported_under("meeting", "A");
  rename_exported_files(app_, job_for(action));
  EXPECT_TRUE(logs.contains("[action] Nothing to rename for meeting " + std::string(kMeeting)));
  EXPECT_EQ(read_file(folder / "meeting.md"), "# Weekly\n\n![](weekly_0.png)\n");
}

TEST_F(ExportTitleChange, TheFilesFollowTheTitleAndTheDocumentIsRewritten) {
  vorma::testing::LogCapture logs;
  auto action = folder_action("a", dir.path() / "A", true, true);
  use_actions({action});
  const fs::path folder = exported_under("weekly", "A");

  rename_exported_files(app_, job_for(action));

  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{"review.md", "review_0.png", "review_1.png"}));
  const std::string document = read_file(folder / "review.md");
  EXPECT_NE(document.find("# Review"), std::string::npos) << document;
  EXPECT_NE(document.find("review_0.png"), std::string::npos) << document;
  EXPECT_EQ(document.find("weekly_"), std::string::npos) << document;
  // The old export held "old image" here, so the screenshot was copied afresh from the media
  // folder, not merely renamed.
  EXPECT_EQ(read_file(folder / "review_1.png"), "png shot-1");
  // Three files: the document and its two images.
  EXPECT_TRUE(logs.contains("[action] Renamed 3 file(s) for meeting " + std::string(kMeeting) +
                            " to review"));
  EXPECT_TRUE(logs.contains("[action] Refreshed exported markdown for renamed meeting: " +
                            (folder / "review.md").string()));
}

TEST_F(ExportTitleChange, ADocumentThatCannotBeComposedGetsItsOldNamesBack) {
  vorma::testing::LogCapture logs;
  auto action = folder_action("a", dir.path() / "A", true, true);
  use_actions({action});
  const fs::path folder = exported_under("weekly", "A");
  // The transcript cannot be read any more; the title still can.
  exec("DROP TABLE segment");

  rename_exported_files(app_, job_for(action));

  // Names and document must change together: images renamed beside an old document would leave its
  // link to weekly_0.png pointing at nothing.
  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{"weekly.md", "weekly_0.png", "weekly_1.png"}));
  EXPECT_EQ(read_file(folder / "weekly.md"), "# Weekly\n\n![](weekly_0.png)\n");
  // Only the prefix is compared, as the rest depends on the cause of the failure.
  EXPECT_TRUE(logs.contains("[action rewrite] "));
}

TEST_F(ExportTitleChange, OnlyFolderActionsThatFollowTitlesAreRenamed) {
  settings::PostMeetingAction hook;
  hook.id = "hook";
  hook.name = "Webhook";
  hook.destination = settings::WebhookDestination{};
  hook.payload = settings::DocumentPayload{};
  // The rename flag decides, not the enabled flag: the disabled action still follows the title,
  // the enabled one without the flag does not, and a webhook has no files to rename.
  use_actions({folder_action("disabled", dir.path() / "A", true, false),
               folder_action("fixed", dir.path() / "B", false, true), hook});
  const fs::path followed = exported_under("weekly", "A");
  const fs::path fixed = exported_under("weekly", "B");

  change_title();

  ASSERT_TRUE(eventually([&] { return fs::exists(followed / "review.md"); }));
  ASSERT_TRUE(eventually([&] { return !shell_.emitted().empty(); }));
  // Ends the background work before looking at B; otherwise an unwanted rename could still come
  // after the check. TearDown calls shutdown a second time.
  runtime_.shutdown();
  EXPECT_EQ(names_in(fixed),
            (std::vector<std::string>{"weekly.md", "weekly_0.png", "weekly_1.png"}));
  EXPECT_EQ(shell_.emitted().at(0).payload["previousTitle"], "Weekly");
}

TEST_F(ExportTitleChange, AnInvalidSubfolderRuleStartsNoRename) {
  vorma::testing::LogCapture logs;
  // The rule climbs out of the export directory and is refused, which stops the rename but not the
  // event.
  use_actions({folder_action("a", dir.path(), true, true, "../{year}")});
  exported_under("weekly", "");
  change_title();
  ASSERT_TRUE(eventually([&] { return !shell_.emitted().empty(); }));
  runtime_.shutdown();
  EXPECT_TRUE(logs.contains("[action rename] invalid subfolder rule for \"Folder a\": "));
  EXPECT_TRUE(fs::exists(dir.path() / "weekly.md"));
}

TEST_F(ExportTitleChange, TwoQuickChangesSettleOnTheNewestTitle) {
  use_actions({folder_action("a", dir.path() / "A", true, true)});
  const fs::path folder = exported_under("weekly", "A");
  // Weekly → Review → Final, the second change stored before either task runs.
  auto turn = std::make_unique<ExportFolderLock::Turn>(export_folder_lock(app_).acquire());
  change_title();
  exec(fmt::format("UPDATE meeting SET title = 'Final' WHERE id = '{}'", kMeeting));
  ExportTitleChangeHook().refresh_exports_after_rename(
      app_, state_, std::string(kMeeting), "Final", meetings::PreviousTitle{"Review", kStartedAt},
      meetings::TitleAnnouncement::InBackground);
  // Both tasks read the stored title, Final. The one from Weekly moves the files straight to
  // final, and the one from Review finds none under its old base, so the order of the two does not
  // matter.
  turn.reset();

  ASSERT_TRUE(eventually([&] { return fs::exists(folder / "final.md"); }));
  // final.md may appear before the work is complete, so the listing waits for the tasks to end.
  runtime_.shutdown();
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"final.md", "final_0.png", "final_1.png"}));
}

} // namespace
} // namespace vorma::app::exports
