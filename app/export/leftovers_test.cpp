#include "app/export/leftovers.h"

#include <gtest/gtest.h>

#include "app/settings/settings.h"
#include "vorma-core/testing/child_process.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::exports {
namespace {

namespace fs = std::filesystem;
using vorma::testing::write_file;

class ExportLeftovers : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* folder : {"out/Meetings/2026/05", "out/Meetings/2026/05/deeper", "out/other",
                               "saved/inner", "elsewhere"})
      fs::create_directories(root / folder);
  }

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

  vorma::testing::TempFolder temp{"vorma-export-leftovers"};
  const fs::path root = temp.path();
  const std::string dead = std::to_string(vorma::testing::ended_process_id());
};

// The export folders reach as deep as the rule writes and no deeper, and the
// folder of the last save counts without the ones below it.
TEST_F(ExportLeftovers, TheFoldersAreThoseExportsWriteInto) {
  settings::Settings s = settings::default_settings();
  s.post_meeting_actions = {
      folder_action((root / "out").string(), "Meetings/{year}/{month}"),
      folder_action((root / "out").string(), std::nullopt),
      folder_action(std::nullopt, "x"),
      folder_action((root / "missing").string(), "a/b"),
      hook_action((root / "elsewhere").string()),
  };
  s.export_settings.last_save_directory = (root / "saved").string();
  const std::vector<fs::path> expected{root / "out",
                                       root / "out/Meetings",
                                       root / "out/Meetings/2026",
                                       root / "out/Meetings/2026/05",
                                       root / "out/other",
                                       root / "saved"};
  EXPECT_EQ(export_folders(s), expected);
}

TEST_F(ExportLeftovers, OnlyTemporariesOfEndedWritersAreCleared) {
  const fs::path month = root / "out/Meetings/2026/05";
  const std::vector<std::string> gone{".vorma-" + dead + "-0.tmp", ".notes.md.tmp-" + dead + "-3"};
  const std::vector<std::string> kept{"notes.md", ".vorma-" + std::to_string(::getpid()) + "-1.tmp",
                                      ".vorma-notes.tmp", "vorma-" + dead + "-0.tmp"};
  for (const auto& name : gone)
    write_file(month / name, "half");
  for (const auto& name : kept)
    write_file(month / name, "keep");
  write_file(root / "out/Meetings/2026/05/deeper" / gone[0], "beyond the rule");
  write_file(root / "elsewhere" / gone[0], "not an export folder");

  settings::Settings s = settings::default_settings();
  s.post_meeting_actions = {folder_action((root / "out").string(), "Meetings/{year}/{month}")};
  clear_export_leftovers(s);

  for (const auto& name : gone)
    EXPECT_FALSE(fs::exists(month / name)) << name;
  for (const auto& name : kept)
    EXPECT_TRUE(fs::exists(month / name)) << name;
  EXPECT_TRUE(fs::exists(root / "out/Meetings/2026/05/deeper" / gone[0]));
  EXPECT_TRUE(fs::exists(root / "elsewhere" / gone[0]));
}

} // namespace
} // namespace vorma::app::exports
