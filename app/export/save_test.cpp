#include "app/export/save.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/testing/command_fixture.h"
#include "app/export/filename.h"
#include "app/export/tracker.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_opener.h"

namespace vorma::app::exports {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ExportFormatArgument, DecodesTheTwoFormatsAndRefusesTheRest) {
  struct Case {
    const char* json;
    std::optional<ExportFormat> format;
    const char* error;
  };
  const Case cases[] = {
      {R"("markdown")", ExportFormat::Markdown, ""},
      {R"("pdf")", ExportFormat::Pdf, ""},
      {R"({"pdf":null})", ExportFormat::Pdf, ""},
      {R"({"markdown":null})", ExportFormat::Markdown, ""},
      {R"("Pdf")", std::nullopt, "unknown variant `Pdf`, expected `markdown` or `pdf`"},
      {R"({"docx":null})", std::nullopt, "unknown variant `docx`, expected `markdown` or `pdf`"},
      {R"({"pdf":true})", std::nullopt, "invalid type: boolean `true`, expected unit variant"},
      {"{}", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"pdf":null,"markdown":null})", std::nullopt,
       "invalid value: map, expected map with a single key"},
      {"3", std::nullopt, "invalid type: integer `3`, expected string or map"},
      {"[]", std::nullopt, "invalid type: sequence, expected string or map"},
  };
  for (const Case& c : cases) {
    auto format = parse_export_format(Json::parse(c.json));
    if (c.format) {
      ASSERT_TRUE(format) << c.json << ": " << format.error().message;
      EXPECT_EQ(*format, *c.format) << c.json;
    } else {
      ASSERT_FALSE(format) << c.json;
      EXPECT_EQ(format.error().message, c.error) << c.json;
    }
  }
}

TEST(ScreenshotNameConflict, FindsTheFirstTakenNumberedName) {
  vorma::testing::TempFolder dir;
  EXPECT_EQ(screenshot_name_conflict(dir.path(), "notes", 3), std::nullopt);
  std::ofstream(dir.path() / "notes_1.png") << "x";
  std::ofstream(dir.path() / "notes_2.png") << "x";
  EXPECT_EQ(screenshot_name_conflict(dir.path(), "notes", 3), dir.path() / "notes_1.png");
  EXPECT_EQ(screenshot_name_conflict(dir.path(), "notes", 1), std::nullopt);
  EXPECT_EQ(screenshot_name_conflict(dir.path(), "notes", 0), std::nullopt);
  // A folder of that name is taken too; a dangling link reads as absent.
  fs::create_directory(dir.path() / "notes_0.png");
  EXPECT_EQ(screenshot_name_conflict(dir.path(), "notes", 3), dir.path() / "notes_0.png");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "other_0.png");
  EXPECT_EQ(screenshot_name_conflict(dir.path(), "other", 1), std::nullopt);
}

// A library with one titled meeting whose three screenshots have their
// images in the media folder, settings that remember an existing folder, and
// an empty folder to save into.
class ExportSave : public commands::testing::LibraryCommandTest {
protected:
  static constexpr const char* kShots[] = {"0b6f6c2e-5d1a-4c3e-9f7a-1a2b3c4d5e01",
                                           "0b6f6c2e-5d1a-4c3e-9f7a-1a2b3c4d5e02",
                                           "0b6f6c2e-5d1a-4c3e-9f7a-1a2b3c4d5e03"};

  void SetUp() override {
    LibraryCommandTest::SetUp();
    app_.manage<shell::Opener>(opener_);
    state_->media_dir = dir_.path() / "media";
    fs::create_directories(state_->media_dir);
    fs::create_directories(remembered_);
    fs::create_directories(exports_);
    settings::Settings value;
    value.export_settings.last_save_directory = remembered_.string();
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", value);

    exec("INSERT INTO meeting (id, title, startedAt, endedAt, state) VALUES "
         "('m1', 'Standup', 1735732800, 1735733400, 'ended'), "
         "('m2', NULL, 1735732800, 1735733400, 'ended');"
         "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
         "('g1', 'm1', 'microphone', 'Morning all.', 0, 4, 1), "
         "('g2', 'm1', 'microphone', 'Here is the chart.', 10, 14, 1), "
         "('g3', 'm1', 'microphone', 'And the totals.', 20, 24, 1);");
    for (int i = 0; i < 3; ++i) {
      exec(fmt::format("INSERT INTO screenshot (id, meetingId, startTime, width, height, "
                       "createdAt) VALUES ('{}', 'm1', {}, 2, 2, {})",
                       kShots[i], 5 + 10 * i, 1 + i));
      std::ofstream(state_->media_dir / (std::string(kShots[i]) + ".png")) << "image " << i;
    }
  }

  CommandResult save(Json args, std::string window = "main") {
    return call("export_save_meeting", std::move(args), export_save_meeting_command,
                std::move(window));
  }
  CommandResult save_as(const fs::path& path, const char* format, const char* meeting = "m1") {
    shell_.answer_save_dialogs({std::optional<fs::path>(path)});
    return save({{"meetingId", meeting}, {"templateId", nullptr}, {"format", format}});
  }
  std::optional<std::string> remembered_setting() const {
    return state_->settings->snapshot()->export_settings.last_save_directory;
  }
  bool settings_were_sent() const {
    for (const auto& event : shell_.emitted())
      if (event.event == "settings:changed") return true;
    return false;
  }

  fs::path remembered_ = dir_.path() / "remembered";
  fs::path exports_ = dir_.path() / "exports";
  std::shared_ptr<shell::testing::FakeOpener> opener_ =
      std::make_shared<shell::testing::FakeOpener>();
};

TEST_F(ExportSave, DismissingTheDialogAnswersNullAndChangesNothing) {
  auto answer = save({{"meetingId", "m1"}, {"format", "markdown"}}, "meeting-viewer");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  const auto dialogs = shell_.save_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].default_name,
            suggested_filename(kDefaultFilenameRule, std::string("Standup"), 1735732800) + ".md");
  EXPECT_EQ(dialogs[0].folder, remembered_);
  EXPECT_EQ(dialogs[0].filter_name, "Markdown");
  EXPECT_EQ(dialogs[0].filter_extensions, (std::vector<std::string>{"md"}));
  EXPECT_EQ(dialogs[0].parent_label, "meeting-viewer");
  EXPECT_EQ(remembered_setting(), remembered_.string());
  EXPECT_FALSE(settings_were_sent());
  EXPECT_TRUE(fs::is_empty(exports_));
}

TEST_F(ExportSave, AFolderThatHasGoneOpensTheDialogWithoutOne) {
  fs::remove(remembered_);
  ASSERT_TRUE(save({{"meetingId", "m1"}, {"format", "markdown"}}));
  ASSERT_EQ(shell_.save_dialogs().size(), 1u);
  EXPECT_EQ(shell_.save_dialogs()[0].folder, std::nullopt);
}

TEST_F(ExportSave, RefusalsBeforeAnyDialog) {
  struct Case {
    const char* name;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"unknown meeting, markdown",
       {{"meetingId", "nope"}, {"format", "markdown"}},
       "Meeting not found: nope"},
      {"unknown meeting, pdf",
       {{"meetingId", "nope"}, {"format", "pdf"}},
       "Meeting not found: nope"},
      {"format in upper case",
       {{"meetingId", "m1"}, {"format", "Pdf"}},
       "invalid args `format` for command `export_save_meeting`: unknown variant `Pdf`, expected "
       "`markdown` or `pdf`"},
      {"format with a value",
       {{"meetingId", "m1"}, {"format", {{"pdf", true}}}},
       "invalid args `format` for command `export_save_meeting`: invalid type: boolean `true`, "
       "expected unit variant"},
      {"no format",
       {{"meetingId", "m1"}},
       "command export_save_meeting missing required key format"},
  };
  for (const Case& c : cases) {
    auto answer = save(c.args);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().message, c.error) << c.name;
  }
  EXPECT_TRUE(shell_.save_dialogs().empty());
}

TEST_F(ExportSave, AChosenPathWithoutAStemOrFolderIsRefused) {
  struct Case {
    fs::path chosen;
    const char* error;
  };
  const Case cases[] = {
      {exports_ / "", "The chosen filename is empty"},
      {exports_ / "\xff\xfe.md", "The chosen filename is empty"},
      {"notes.md", "The chosen path has no directory"},
  };
  for (const Case& c : cases) {
    auto answer = save_as(c.chosen, "markdown");
    ASSERT_FALSE(answer) << c.chosen;
    EXPECT_EQ(answer.error().message, c.error) << c.chosen;
  }
  EXPECT_TRUE(fs::is_empty(exports_));
  EXPECT_EQ(remembered_setting(), remembered_.string());
}

TEST_F(ExportSave, MarkdownGoesWithItsScreenshotsAndIsRemembered) {
  const fs::path notes = exports_ / "notes.md";
  auto answer = save_as(notes, "markdown");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->dump(), OrderedJson({{"path", notes.string()},
                                         {"screenshots", 3},
                                         {"canOpen", true},
                                         {"undrawnCharacters", 0}})
                                .dump());

  const std::string markdown = read_text(notes);
  for (int i = 0; i < 3; ++i) {
    const std::string name = fmt::format("notes_{}.png", i);
    EXPECT_EQ(read_text(exports_ / name), fmt::format("image {}", i)) << name;
    EXPECT_NE(markdown.find(name), std::string::npos) << name << " not linked in:\n" << markdown;
  }
  EXPECT_TRUE(recent_exports(app_).is_recent(notes.string()));
  EXPECT_EQ(remembered_setting(), exports_.string());
  EXPECT_TRUE(settings_were_sent());

  // Again under the same name: the images would be replaced, so nothing is written.
  std::ofstream(notes) << "kept";
  auto again = save_as(notes, "markdown");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "notes_0.png is already in that folder and the screenshots "
                                   "would replace it. Choose a different name.");
  EXPECT_EQ(read_text(notes), "kept");
}

TEST_F(ExportSave, TheFirstTakenImageNameIsNamed) {
  std::ofstream(exports_ / "notes_1.png") << "someone else's";
  auto answer = save_as(exports_ / "notes.md", "markdown");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "notes_1.png is already in that folder and the screenshots "
                                    "would replace it. Choose a different name.");
  EXPECT_FALSE(fs::exists(exports_ / "notes.md"));
  EXPECT_EQ(read_text(exports_ / "notes_1.png"), "someone else's");
}

TEST_F(ExportSave, AMeetingWithoutScreenshotsReplacesAnExistingFile) {
  const fs::path notes = exports_ / "untitled.md";
  std::ofstream(notes) << "old";
  // A second name of the old file keeps its bytes: the file was replaced
  // whole, never truncated while the new one was written.
  fs::create_hard_link(notes, dir_.path() / "held.md");
  auto answer = save_as(notes, "markdown", "m2");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["screenshots"], 0);
  EXPECT_NE(read_text(notes), "old");
  EXPECT_EQ(read_text(dir_.path() / "held.md"), "old");
  // Nor is a temporary file left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(exports_), fs::directory_iterator()), 1);
}

TEST_F(ExportSave, AFailedWriteLeavesTheSettingAlone) {
  auto answer = save_as(exports_ / "missing" / "notes.md", "markdown", "m2");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Failed to write file: No such file or directory");
  EXPECT_EQ(remembered_setting(), remembered_.string());
}

TEST_F(ExportSave, PdfIsRenderedWrittenAndRecorded) {
  const fs::path pdf = exports_ / "Standup.pdf";
  auto answer = save_as(pdf, "pdf");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(
      answer->dump(),
      OrderedJson(
          {{"path", pdf.string()}, {"screenshots", 0}, {"canOpen", true}, {"undrawnCharacters", 0}})
          .dump());
  ASSERT_EQ(shell_.save_dialogs().size(), 1u);
  EXPECT_EQ(shell_.save_dialogs()[0].filter_name, "PDF");
  EXPECT_EQ(shell_.save_dialogs()[0].filter_extensions, (std::vector<std::string>{"pdf"}));
  EXPECT_TRUE(read_text(pdf).starts_with("%PDF-"));
  FILE* check = ::popen(("qpdf --check '" + pdf.string() + "' 2>&1").c_str(), "r");
  ASSERT_NE(check, nullptr);
  std::string report;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, check) != nullptr)
    report += buffer;
  EXPECT_EQ(::pclose(check), 0) << report;
  EXPECT_TRUE(recent_exports(app_).is_recent(pdf.string()));
  EXPECT_EQ(remembered_setting(), exports_.string());
  // No images go beside a PDF.
  EXPECT_EQ(std::distance(fs::directory_iterator(exports_), fs::directory_iterator()), 1);
}

TEST_F(ExportSave, PdfAnswerCountsTheCharactersNoInstalledFontHas) {
  // U+10FFFD (private use) is in no font; the Chinese, Arabic and emoji are drawn.
  exec("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
       "('g9', 'm2', 'microphone', '\u4F60\u597D \u0645\u0631\u062D\u0628\u0627 "
       "\U0001F600 \U0010FFFD and \U0010FFFD', 30, 34, 1);");
  auto answer = save_as(exports_ / "scripts.pdf", "pdf", "m2");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["undrawnCharacters"], 2);
}

TEST_F(ExportSave, WithoutADesktopTheAnswerSaysTheFileCannotBeOpenedHere) {
  opener_->set_desktop(false);
  for (const char* format : {"markdown", "pdf"}) {
    const fs::path saved = exports_ / fmt::format("standup-{}.out", format);
    auto answer = save_as(saved, format, "m2");
    ASSERT_TRUE(answer) << format << ": " << answer.error().message;
    EXPECT_EQ((*answer)["canOpen"], false) << format;
    // Still recorded: a desktop that comes later may show it.
    EXPECT_TRUE(recent_exports(app_).is_recent(saved.string())) << format;
  }
}

TEST_F(ExportSave, ADismissedPdfWritesNothing) {
  auto answer = save({{"meetingId", "m2"}, {"format", {{"pdf", nullptr}}}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  ASSERT_EQ(shell_.save_dialogs().size(), 1u);
  EXPECT_TRUE(shell_.save_dialogs()[0].default_name.ends_with(".pdf"));
  EXPECT_TRUE(fs::is_empty(exports_));
  EXPECT_FALSE(settings_were_sent());
}

} // namespace
} // namespace vorma::app::exports
