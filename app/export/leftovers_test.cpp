#include "app/export/leftovers.h"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "app/settings/settings.h"
#include "vorma-core/testing/child_process.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::exports {
namespace {

namespace fs = std::filesystem;
using vorma::testing::write_file;

settings::PostMeetingAction folder_action(std::optional<std::string> directory,
                                          std::optional<std::string> rule) {
  settings::FolderDestination folder;
  folder.directory = std::move(directory);
  folder.subfolder_template = std::move(rule);
  settings::PostMeetingAction action;
  action.destination = folder;
  return action;
}

settings::PostMeetingAction hook_action(std::string url) {
  settings::PostMeetingAction action;
  action.destination = settings::WebhookDestination{.url = std::move(url)};
  return action;
}

bool contains(const std::vector<fs::path>& folders, const fs::path& folder) {
  return std::find(folders.begin(), folders.end(), folder) != folders.end();
}

// Below a folder action's directory only the folders its rule can have made
// count: its literal names and dates that are real, agreeing across levels.
TEST(ExportLeftoverFolders, OnlyFoldersTheRuleCanHaveMadeAreEntered) {
  struct Case {
    const char* rule;
    const char* folder;
    bool entered;
  };
  const Case cases[] = {
      {"Meetings/{year}", "Meetings/2026", true},
      {"Meetings/{year}", "Taxes", false},
      {"Meetings/{year}", "Meetings/26", false},
      {"Meetings/{year}", "Meetings/2026x", false},
      {"Meetings/{year}", "meetings/2026", false},
      {"Meetings/{year}/{month}", "Meetings/2026/05", true},
      {"Meetings/{year}/{month}", "Meetings/2026/13", false},
      {"Meetings/{year}/{month}", "Meetings/2026/05/deeper", false},
      {"Meetings/{time}", "Meetings/10-30", true},
      {"Meetings/{time}", "Meetings/24-00", false},
      {"{date}", "2024-02-29", true},
      {"{date}", "2026-02-29", false},
      {"{year}/{month}/{day}", "2026/04/31", false},
      {"{year}/{date}", "2026/2026-01-01", true},
      {"{year}/{date}", "2026/2027-01-01", false},
      {" Notes. /Q-{year}.", "Notes/Q-2026", true},
      {"Archive//{year}/", "Archive/2026", true},
      {"{title}", "weekly", false},
  };
  for (const Case& c : cases) {
    vorma::testing::TempFolder temp{"vorma-export-folders"};
    const fs::path folder = temp.path() / c.folder;
    fs::create_directories(folder);
    settings::Settings s = settings::default_settings();
    s.post_meeting_actions = {folder_action(temp.path().string(), c.rule)};
    const auto folders = export_folders(s);
    EXPECT_EQ(contains(folders, folder), c.entered) << c.rule << " " << c.folder;
    EXPECT_TRUE(contains(folders, temp.path())) << c.rule;
  }
}

TEST(ExportLeftoverFolders, EachExistingDirectoryOnceWithTheSaveAsFolderAlone) {
  vorma::testing::TempFolder temp{"vorma-export-folders"};
  const fs::path root = temp.path();
  for (const char* folder : {"out/Meetings/2026/05", "out/other", "saved/inner", "elsewhere"})
    fs::create_directories(root / folder);
  // A link is never entered, even where its name fits the rule.
  fs::create_directory_symlink(root / "elsewhere", root / "out/Meetings/2027");

  settings::Settings s = settings::default_settings();
  s.post_meeting_actions = {
      folder_action((root / "out").string(), "Meetings/{year}/{month}"),
      folder_action((root / "out").string(), std::nullopt),
      folder_action(std::nullopt, "x"),
      folder_action((root / "missing").string(), "a/b"),
      hook_action((root / "elsewhere").string()),
  };
  s.export_settings.last_save_directory = (root / "saved").string();
  const std::vector<fs::path> expected{root / "out", root / "out/Meetings",
                                       root / "out/Meetings/2026", root / "out/Meetings/2026/05",
                                       root / "saved"};
  EXPECT_EQ(export_folders(s), expected);
}

// A folder action on Documents with the rule Meetings/{year}, and a "Save as"
// into the home folder: only this program's abandoned temporaries go, and
// only from the folders exports write into.
TEST(ExportLeftovers, OnlyThisProgramsAbandonedTemporariesInExportFoldersGo) {
  using std::chrono::minutes;
  vorma::testing::TempFolder temp{"vorma-export-leftovers"};
  const fs::path root = temp.path();
  for (const char* folder :
       {"Documents/Meetings/2026", "Documents/Taxes", "home/Projects", "target"})
    fs::create_directories(root / folder);
  const std::string dead = std::to_string(vorma::testing::ended_process_id());
  const auto temporary = [&](int n) { return ".vorma-" + dead + "-" + std::to_string(n) + ".tmp"; };

  enum class Kind { File, Link };
  struct Case {
    std::string path;
    Kind kind;
    minutes age;
    bool gone;
  };
  const std::vector<Case> cases{
      // A user's file of the form earlier versions wrote.
      {"Documents/.budget.xlsx.tmp-" + dead + "-3", Kind::File, minutes(60), false},
      {"Documents/Taxes/.budget.xlsx.tmp-" + dead + "-3", Kind::File, minutes(60), false},
      // Another computer's write in progress on a shared folder: its id ended here.
      {"Documents/" + temporary(1), Kind::File, minutes(2), false},
      {"Documents/" + temporary(2), Kind::File, minutes(11), true},
      {"Documents/Meetings/2026/" + temporary(3), Kind::File, minutes(11), true},
      {"Documents/Meetings/2026/" + temporary(4), Kind::Link, minutes(60), false},
      // Not a folder the rule made.
      {"Documents/Taxes/" + temporary(5), Kind::File, minutes(60), false},
      {"home/" + temporary(6), Kind::File, minutes(60), true},
      {"home/Projects/" + temporary(7), Kind::File, minutes(60), false},
  };
  const fs::path target = root / "target/budget.xlsx";
  write_file(target, "the user's");
  const auto now = std::chrono::system_clock::now();
  ASSERT_TRUE(vorma::testing::set_write_time(target, now - minutes(60)));
  for (const Case& c : cases) {
    if (c.kind == Kind::Link)
      fs::create_symlink(target, root / c.path);
    else
      write_file(root / c.path, "half");
    ASSERT_TRUE(vorma::testing::set_write_time(root / c.path, now - c.age)) << c.path;
  }

  settings::Settings s = settings::default_settings();
  s.post_meeting_actions = {folder_action((root / "Documents").string(), "Meetings/{year}")};
  s.export_settings.last_save_directory = (root / "home").string();
  clear_export_leftovers(s);

  for (const Case& c : cases)
    EXPECT_EQ(fs::symlink_status(root / c.path).type() == fs::file_type::not_found, c.gone)
        << c.path;
  EXPECT_EQ(vorma::testing::read_file(target), "the user's");
}

} // namespace
} // namespace vorma::app::exports
