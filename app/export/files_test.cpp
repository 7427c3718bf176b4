#include "app/export/files.h"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/child_process.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::exports {
namespace {

namespace fs = std::filesystem;
using vorma::testing::read_file;
using vorma::testing::write_file;

TEST(ExportNameSegment, RefusesSeparatorsDoubleDotsNulAndNothing) {
  struct Case {
    std::string value;
    bool valid;
  };
  const Case cases[] = {
      {"notes.md", true},   {"weekly", true},
      {"a.b.c", true},      {"", false},
      {"a/b", false},       {"a\\b", false},
      {"notes..md", false}, {"a..b", false},
      {"..", false},        {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    auto checked = validate_name_segment("filename", c.value);
    EXPECT_EQ(checked.has_value(), c.valid) << c.value;
    if (!checked) {
      EXPECT_EQ(checked.error().message, "Invalid filename: " + c.value);
    }
  }
}

class ExportFolders : public ::testing::Test {
protected:
  std::string root() const { return dir.path().string(); }
  vorma::testing::TempFolder dir{"vorma-export-folders"};
};

TEST_F(ExportFolders, EachSubfolderNameMustBeOneOrdinaryComponent) {
  for (const std::string& name :
       std::vector<std::string>{"..", ".", "", "C:", "c:notes", "\\a", "/abs", "a/b", "a\\b", "./a",
                                "a/..", "a/./b", std::string("a\0b", 3)}) {
    auto joined = join_export_subfolder(root(), {"Meetings", name});
    ASSERT_FALSE(joined) << name;
    EXPECT_EQ(joined.error().message, "Export subfolder escapes the export folder: " + name);
  }
  struct Accepted {
    std::string name;
    std::string component;
  };
  for (const Accepted& a : {Accepted{"2024", "2024"}, Accepted{"a/", "a"}, Accepted{"a\\", "a"},
                            Accepted{"a/.", "a"}, Accepted{"a//", "a"}, Accepted{"a..b", "a..b"}}) {
    auto joined = join_export_subfolder(root(), {a.name});
    ASSERT_TRUE(joined) << a.name << ": " << joined.error().message;
    EXPECT_EQ(*joined, dir.path() / a.component) << a.name;
  }
  EXPECT_TRUE(dir.entries().empty());
}

TEST_F(ExportFolders, ResolveCreatesTheSubfoldersOnlyBelowAnExistingDirectory) {
  auto none = resolve_export_folder(root(), {});
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(*none, dir.path());
  EXPECT_TRUE(dir.entries().empty());

  auto nested = resolve_export_folder(root(), {"Meetings", "2024"});
  ASSERT_TRUE(nested) << nested.error().message;
  EXPECT_TRUE(fs::is_directory(dir.path() / "Meetings" / "2024"));

  const std::string missing = (dir.path() / "gone").string();
  auto refused = resolve_export_folder(missing, {"Meetings"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Export directory does not exist: " + missing);
  EXPECT_FALSE(fs::exists(dir.path() / "gone"));

  write_file(dir.path() / "plain", "x");
  auto not_a_folder = resolve_export_folder((dir.path() / "plain").string(), {});
  ASSERT_FALSE(not_a_folder);
  EXPECT_TRUE(not_a_folder.error().message.starts_with("Export directory does not exist: "));

  auto blocked = resolve_export_folder(root(), {"plain"});
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message.starts_with("Failed to create export subfolder " +
                                                  (dir.path() / "plain").string() + ": "))
      << blocked.error().message;
}

class ExportFileWriter : public ExportFolders {
protected:
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
};

TEST_F(ExportFileWriter, WritesTheWholeContentsOverAnOlderFile) {
  vorma::testing::LogCapture logs;
  fs::create_directories(dir.path() / "Meetings");
  write_file(dir.path() / "Meetings" / "weekly.md", std::string(100, 'x'));

  auto written = write_export_file(app, root(), {"Meetings"}, "weekly.md", "# Weekly\n");
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, (dir.path() / "Meetings" / "weekly.md").string());
  EXPECT_EQ(read_file(*written), "# Weekly\n");
  EXPECT_TRUE(logs.contains("Exported file: " + *written));

  auto into_root = write_export_file(app, root(), {}, "root.md", "");
  ASSERT_TRUE(into_root) << into_root.error().message;
  EXPECT_EQ(read_file(*into_root), "");
}

// Another name of the old file (a hard link, as a reader that holds it open)
// still sees the old bytes: the new export replaced it whole rather than
// truncating and rewriting it, so a kill mid-write cannot cut the old one short.
TEST_F(ExportFileWriter, AReExportReplacesTheOldFileInsteadOfRewritingIt) {
  const fs::path target = dir.path() / "weekly.md";
  write_file(target, "# Old export\n");
  fs::create_hard_link(target, dir.path() / "held");

  auto written = write_export_file(app, root(), {}, "weekly.md", "# New export\n");
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(read_file(target), "# New export\n");
  EXPECT_EQ(read_file(dir.path() / "held"), "# Old export\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"held", "weekly.md"}));
}

// A killed export leaves only its hidden temporary file; the next export into
// that folder clears it, but not the temporary of a write still running (here,
// or one still being written by another computer on a shared folder).
TEST_F(ExportFileWriter, AKilledExportsTemporaryIsClearedWhenTheFolderIsWrittenNext) {
  const std::string dead = std::to_string(vorma::testing::ended_process_id());
  const std::string killed = ".vorma-" + dead + "-0.tmp";
  const std::string elsewhere = ".vorma-" + dead + "-1.tmp";
  const std::string running = ".vorma-" + std::to_string(::getpid()) + "-999999.tmp";
  write_file(dir.path() / "weekly.md", "# Weekly, whole\n");
  const auto old = std::chrono::system_clock::now() - std::chrono::hours(1);
  for (const std::string& name : {killed, elsewhere, running})
    write_file(dir.path() / name, "# half");
  ASSERT_TRUE(vorma::testing::set_write_time(dir.path() / killed, old));
  ASSERT_TRUE(vorma::testing::set_write_time(dir.path() / running, old));

  auto written = write_export_file(app, root(), {}, "daily.md", "# Daily\n");
  ASSERT_TRUE(written) << written.error().message;
  std::vector<std::string> kept{elsewhere, running, "daily.md", "weekly.md"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(dir.entries(), kept);
  EXPECT_EQ(read_file(dir.path() / "weekly.md"), "# Weekly, whole\n");
}

TEST_F(ExportFileWriter, AnUnsafeNameTouchesNothing) {
  auto refused = write_export_file(app, root(), {"Meetings"}, "../escape.md", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Invalid filename: ../escape.md");
  EXPECT_TRUE(dir.entries().empty());

  auto blocking = write_export_file_now(root(), {}, "a/b.md", "x");
  ASSERT_FALSE(blocking);
  EXPECT_EQ(blocking.error().message, "Invalid filename: a/b.md");
}

TEST_F(ExportFileWriter, AFileThatCannotBeWrittenIsReported) {
  fs::create_directories(dir.path() / "weekly.md");
  auto failed = write_export_file(app, root(), {}, "weekly.md", "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Failed to write file: Is a directory");

  auto missing = write_export_file(app, (dir.path() / "gone").string(), {}, "a.md", "x");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Export directory does not exist: "));
}

} // namespace
} // namespace vorma::app::exports
