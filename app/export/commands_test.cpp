#include "app/export/commands.h"

#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/export/template.h"
#include "app/export/testing/pinned_zone.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"

namespace vorma::app::exports {
namespace {

using testing::kMay3At1030Utc;
using testing::PinnedZone;

class ExportCommands : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    commands::testing::LibraryCommandTest::SetUp();
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, state) VALUES "
                     "('m1', 'Weekly Sync', {0}, 'ended'), ('m2', NULL, {0}, 'ended')",
                     kMay3At1030Utc));
  }

  void use_settings(settings::Settings s) {
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", std::move(s));
  }

  static settings::Settings with_templates() {
    settings::Settings s = settings::default_settings();
    s.document_templates = {{"a", "A", "A {title:raw}"}, {"b", "B", "B {title:raw}"}};
    s.default_template_id = "b";
    return s;
  }

  PinnedZone zone_{"UTC"};
};

TEST_F(ExportCommands, ComposeGivesTheMarkdownAndTheSuggestedFilename) {
  use_settings(with_templates());
  struct Case {
    Json args;
    std::string markdown;
    std::string filename;
  };
  const Case cases[] = {
      {{{"meetingId", "m1"}, {"templateId", "a"}},
       "A Weekly Sync\n",
       "2026-05-03-10-30-weekly-sync"},
      {{{"meetingId", "m1"}, {"templateId", nullptr}},
       "B Weekly Sync\n",
       "2026-05-03-10-30-weekly-sync"},
      {{{"meetingId", "m1"}}, "B Weekly Sync\n", "2026-05-03-10-30-weekly-sync"},
      {{{"meetingId", "m1"}, {"templateId", "gone"}},
       "B Weekly Sync\n",
       "2026-05-03-10-30-weekly-sync"},
      {{{"meetingId", "m2"}}, "B Sunday, May 3, 2026\n", "2026-05-03-10-30"},
  };
  for (const auto& c : cases) {
    auto result = call("export_compose_meeting", c.args, export_compose_meeting_command);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->dump(),
              OrderedJson({{"markdown", c.markdown}, {"suggestedFilename", c.filename}}).dump())
        << c.args.dump();
  }
}

TEST_F(ExportCommands, ComposeNamesAfterAFolderActionsRule) {
  settings::Settings s = with_templates();
  settings::FolderDestination folder;
  folder.directory = "/notes";
  folder.filename_template = "{title} {date}";
  s.post_meeting_actions = {{"f", "Folder", false, folder, settings::DocumentPayload{}}};
  use_settings(s);
  auto result =
      call("export_compose_meeting", {{"meetingId", "m1"}}, export_compose_meeting_command);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ((*result)["suggestedFilename"], "weekly-sync-2026-05-03");
}

TEST_F(ExportCommands, ComposeErrors) {
  use_settings(with_templates());
  auto missing =
      call("export_compose_meeting", {{"meetingId", "nope"}}, export_compose_meeting_command);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Meeting not found: nope");
  auto no_id = call("export_compose_meeting", Json::object(), export_compose_meeting_command);
  ASSERT_FALSE(no_id);
  EXPECT_EQ(no_id.error().message, "command export_compose_meeting missing required key meetingId");
}

TEST_F(ExportCommands, PreviewTemplateRendersTheSamples) {
  auto result = call("export_preview_template", {{"body", "{title} {duration:raw}\n\n"}},
                     export_preview_template_command);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, "\"Weekly sync\" 45m\n");
  auto wrong = call("export_preview_template", {{"body", 3}}, export_preview_template_command);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message.find("invalid args `body`"), std::string::npos)
      << wrong.error().message;
}

TEST_F(ExportCommands, PreviewSubfolderJoinsTheFolders) {
  struct Case {
    const char* rule;
    Result<std::string> answer;
  };
  const Case cases[] = {
      {"Meetings/{year}/{month}", std::string("Meetings/2026/05")},
      {"  ", std::string("")},
      {"Archive//{year}/", std::string("Archive/2026")},
      {"{year}/{client}", fail("{client} isn't a token vorma knows.")},
  };
  for (const auto& c : cases) {
    auto result =
        call("export_preview_subfolder", {{"template", c.rule}, {"startedAt", kMay3At1030Utc}},
             export_preview_subfolder_command);
    if (c.answer) {
      ASSERT_TRUE(result) << c.rule << ": " << result.error().message;
      EXPECT_EQ(*result, *c.answer) << c.rule;
    } else {
      ASSERT_FALSE(result) << c.rule;
      EXPECT_EQ(result.error().message, c.answer.error().message);
    }
  }
  auto no_start =
      call("export_preview_subfolder", {{"template", "{year}"}}, export_preview_subfolder_command);
  EXPECT_FALSE(no_start);
}

TEST_F(ExportCommands, DefaultTemplateBodyIsTheBuiltIn) {
  auto result = call("settings_get_default_template_body", Json::object(),
                     settings_get_default_template_body_command);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, std::string(default_template_body()));
  EXPECT_TRUE(result->get<std::string>().starts_with("# {title:raw}\n"));
}

} // namespace
} // namespace vorma::app::exports
