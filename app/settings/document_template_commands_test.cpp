/*
 * Drives the template commands through the settings fixture, checking the answer, the installed
 * settings, the events and the file together. expect_applied and expect_refused hold the two usual
 * outcomes; both compare the total number of settings:changed events, so a test can't expect a
 * second change after the first. Tests whose outcome fits neither, such as a failed write or a
 * rejected merge, spell out their checks. Two threads adding one id cover the race between the
 * snapshot test and the update.
 */
#include "app/settings/document_template_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "app/settings/settings.h"
#include "app/settings/testing/command_fixture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::settings {
namespace {

using testing::SettingsCommandTest;

// The default name and body let a test state just the id when the contents don't matter.
DocumentTemplate tmpl(std::string id, std::string name = "Name", std::string body = "Body") {
  return {std::move(id), std::move(name), std::move(body)};
}

// Passing nullopt as `template_id` makes an action that follows the default template. The
// destination is a placeholder that deleting a template must leave alone.
PostMeetingAction document_action(std::string id, std::optional<std::string> template_id) {
  PostMeetingAction action;
  action.id = std::move(id);
  action.name = "Notes";
  action.destination = FolderDestination{};
  action.payload = DocumentPayload{std::move(template_id)};
  return action;
}

class DocumentTemplateCommandsTest : public SettingsCommandTest {
protected:
  DocumentTemplateCommandsTest() { app.register_state(state); }

  // `default_id` is not checked against the list, so a test without a template "a" has to pass its
  // own default.
  void use_templates(std::vector<DocumentTemplate> templates, std::string default_id = "a") {
    Settings value = default_settings();
    value.document_templates = std::move(templates);
    value.default_template_id = std::move(default_id);
    use_settings(std::move(value));
  }

  CommandResult add(Json template_json) {
    return run(settings_add_document_template_command, "settings_add_document_template",
               {{"template", std::move(template_json)}});
  }
  CommandResult update(std::string id, Json partial) {
    return run(settings_update_document_template_command, "settings_update_document_template",
               {{"templateId", std::move(id)}, {"partial", std::move(partial)}});
  }
  CommandResult remove(std::string id) {
    return run(settings_delete_document_template_command, "settings_delete_document_template",
               {{"templateId", std::move(id)}});
  }

  // The change is installed, written, sent once and answered.
  void expect_applied(const CommandResult& answer) {
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, settings_to_json(now()));
    EXPECT_EQ(vorma::testing::read_file(file()), settings_file_text(now()));
    // Expects one event in total, not one more than before, so this helper fits one successful
    // command per test.
    ASSERT_EQ(count_events("settings:changed"), 1u);
    EXPECT_EQ(shell.emitted().back().payload, settings_to_json(now()));
  }
  // The command failed with `message` and nothing changed or went out.
  void expect_refused(const CommandResult& answer, std::string_view message,
                      const Settings& before) {
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, message);
    // Compares the complete settings, which also catches a change to the default id or the
    // actions.
    EXPECT_EQ(now(), before);
    EXPECT_EQ(count_events("settings:changed"), 0u);
  }
};

// " a " is accepted beside "a", which shows that neither the duplicate test nor the stored value
// uses the trimmed id. `color` must be missing from the answer's text.
TEST_F(DocumentTemplateCommandsTest, AddAppendsTheTemplateAsSent) {
  use_templates({tmpl("a"), tmpl("b")});
  // Ids compare exactly and are stored untrimmed; other keys are skipped.
  auto answer = add({{"id", " a "}, {"name", "Padded"}, {"body", "{title}"}, {"color", "red"}});
  expect_applied(answer);
  ASSERT_EQ(now().document_templates.size(), 3u);
  EXPECT_EQ(now().document_templates.back(), tmpl(" a ", "Padded", "{title}"));
  EXPECT_EQ(now().document_templates.front(), tmpl("a"));
  EXPECT_EQ((*answer)["documentTemplates"].back().dump(),
            R"({"id":" a ","name":"Padded","body":"{title}"})");
}

// The blank ids are refused by the trim test and "a" by the snapshot test. Both come before the
// update path, which is why no file may exist at the end.
TEST_F(DocumentTemplateCommandsTest, AddRefusesBlankAndTakenIdsWithoutWriting) {
  use_templates({tmpl("a")});
  const Settings before = now();
  struct Case {
    std::string id;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"", kTemplateIdEmpty},
      {" \t  \t", kTemplateIdEmpty},
      {"\u3000\u00a0\n", kTemplateIdEmpty}, // Unicode white space
      {"a", kTemplateIdTaken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    expect_refused(add({{"id", c.id}, {"name", "N"}, {"body", "B"}}), c.message, before);
  }
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// The three values lack a body, have a number for a name, and are not an object. They fail while
// the argument is decoded, so the message names the argument and the command.
TEST_F(DocumentTemplateCommandsTest, MalformedTemplatesAreArgumentErrors) {
  const Settings before = now();
  for (const Json& bad : {Json{{"id", "x"}, {"name", "N"}},
                          Json{{"id", "x"}, {"name", 3}, {"body", "B"}}, Json("x")}) {
    SCOPED_TRACE(bad.dump());
    auto answer = add(bad);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message.starts_with(
        "invalid args `template` for command `settings_add_document_template`: "))
        << answer.error().message;
  }
  // Run without arguments, the command reports a missing key, which is worded differently from a
  // value that doesn't decode.
  auto missing = run(settings_add_document_template_command, "settings_add_document_template");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "command settings_add_document_template missing required key template");
  EXPECT_EQ(now(), before);
  EXPECT_EQ(count_events("settings:changed"), 0u);
}

TEST_F(DocumentTemplateCommandsTest, ConcurrentAddsOfOneIdKeepOneTemplate) {
  // The snapshot test alone would let both through; the test under the
  // writer lock must refuse the second.
  for (int round = 0; round < 20; ++round) {
    // A new id for each round keeps the rounds independent: the first add of a round is never
    // refused because of an earlier one.
    const std::string id = "t" + std::to_string(round);
    // Holds both threads until the second arrives, so that the adds overlap as closely as
    // possible. Twenty rounds raise the chance of hitting the race.
    std::latch start(2);
    // Sized before the threads start, so each writes its own element and the vector never
    // reallocates under them.
    std::vector<CommandResult> answers(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        answers[i] = add({{"id", id}, {"name", "N"}, {"body", "B"}});
      });
    for (auto& t : threads)
      t.join();
    // has_value() counts as 0 or 1, so the sum asks for exactly one success without saying which
    // thread wins.
    EXPECT_EQ(answers[0].has_value() + answers[1].has_value(), 1) << id;
    for (const auto& answer : answers) {
      if (!answer) {
        EXPECT_EQ(answer.error().message, kTemplateIdTaken);
      }
    }
  }
  // The list starts with three templates, and each of the 20 rounds adds one, giving 23.
  EXPECT_EQ(now().document_templates.size(), 3u + 20u);
}

// The partial's `id` is dropped, so "b" keeps its place and id, and its body stays "2" because the
// partial has none. The unknown `extra` does not appear in the answer.
TEST_F(DocumentTemplateCommandsTest, UpdateMergesIntoTheTemplateAndKeepsItsId) {
  use_templates({tmpl("a", "A", "1"), tmpl("b", "B", "2"), tmpl("c", "C", "3")});
  auto answer = update("b", {{"id", "z"}, {"name", "Renamed"}, {"extra", true}});
  expect_applied(answer);
  const std::vector<DocumentTemplate> expected = {tmpl("a", "A", "1"), tmpl("b", "Renamed", "2"),
                                                  tmpl("c", "C", "3")};
  EXPECT_EQ(now().document_templates, expected);
  EXPECT_FALSE((*answer)["documentTemplates"][1].contains("extra"));
}

// Two kinds of refusal share the table. The command's own check reports an unknown id through its
// verdict, while a merged template that doesn't read is turned down by the update path.
TEST_F(DocumentTemplateCommandsTest, UpdateRefusals) {
  struct Case {
    std::string what;
    std::string id;
    Json partial;
    std::string message_start;
    // Tells the two kinds apart; the expected failure event and the expected file both depend on
    // it.
    bool rejected_by_path;
  };
  const std::string unreadable =
      "merged settings failed to deserialize (rejecting partial; in-memory state unchanged): ";
  const std::vector<Case> cases = {
      {"unknown id", "zz", {{"name", "X"}}, "no document template with id zz", false},
      {"case differs", "A", {{"name", "X"}}, "no document template with id A", false},
      {"null body", "a", {{"body", nullptr}}, unreadable, true},
      {"number name", "a", {{"name", 5}}, unreadable, true},
      {"not an object", "a", "just text", unreadable, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use_templates({tmpl("a"), tmpl("b")});
    // A case with an unknown id writes the file, so it is removed here; otherwise a later case
    // that must write nothing would find the old one.
    std::filesystem::remove(file());
    const Settings before = now();
    // Events add up over the loop, so each case compares the difference from this count.
    const std::size_t failures_before = count_events("settings:persist-failed");
    auto answer = update(c.id, c.partial);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message.starts_with(c.message_start)) << answer.error().message;
    EXPECT_EQ(now(), before);
    EXPECT_EQ(count_events("settings:changed"), 0u);
    // A rejection's reason reaches the windows; a failed check of the command's own does not.
    EXPECT_EQ(count_events("settings:persist-failed") - failures_before,
              c.rejected_by_path ? 1u : 0u);
    // A refused merge writes nothing; a failed check of the command's own
    // still ran the path with nothing to change.
    if (c.rejected_by_path) {
      EXPECT_FALSE(std::filesystem::exists(file()));
    } else {
      EXPECT_EQ(vorma::testing::read_file(file()), settings_file_text(before));
    }
  }
}

// The default named the deleted template, so it moves to b, the first entry still in the list.
TEST_F(DocumentTemplateCommandsTest, DeletingTheDefaultMovesItToTheFirstKept) {
  use_templates({tmpl("a"), tmpl("b"), tmpl("c")}, "a");
  expect_applied(remove("a"));
  EXPECT_EQ(now().document_templates, (std::vector{tmpl("b"), tmpl("c")}));
  EXPECT_EQ(now().default_template_id, "b");
}

// The default is c, not the first entry, so a delete that always reset it to the first kept
// template would fail here.
TEST_F(DocumentTemplateCommandsTest, DeletingAnotherTemplateKeepsTheDefault) {
  use_templates({tmpl("a"), tmpl("b"), tmpl("c")}, "c");
  expect_applied(remove("b"));
  EXPECT_EQ(now().document_templates, (std::vector{tmpl("a"), tmpl("c")}));
  EXPECT_EQ(now().default_template_id, "c");
}

TEST_F(DocumentTemplateCommandsTest, DeletingEveryCopyOfAnIdLeavesNoDefault) {
  // Two entries with one id are not "the last template": both go.
  use_templates({tmpl("a", "First"), tmpl("a", "Second")}, "a");
  // Every entry goes, so there is no first kept template to become the default. The last-template
  // rule doesn't apply, because the list held two entries.
  expect_applied(remove("a"));
  EXPECT_TRUE(now().document_templates.empty());
  EXPECT_EQ(now().default_template_id, "");
}

TEST_F(DocumentTemplateCommandsTest, DeletingATemplatePointsItsActionsAtTheDefault) {
  Settings value = default_settings();
  value.document_templates = {tmpl("a"), tmpl("b")};
  PostMeetingAction json_action = document_action("j", std::nullopt);
  json_action.payload = JsonPayload{};
  PostMeetingAction raw_action = document_action("r", std::nullopt);
  // This payload names "b" inside raw JSON text. It is not a DocumentPayload, so the delete must
  // leave the text as it is.
  raw_action.payload = RawJsonValue{R"({"format":"pdf","templateId":"b"})"};
  value.post_meeting_actions = {document_action("1", "b"),
                                document_action("2", "a"),
                                json_action,
                                document_action("3", "b"),
                                raw_action,
                                document_action("4", std::nullopt)};
  use_settings(value);

  expect_applied(remove("b"));
  // Entries 0 and 3 are the actions "1" and "3", which named b. The other four must come back
  // unchanged, including "4", which had no template to begin with.
  std::vector<PostMeetingAction> expected = value.post_meeting_actions;
  expected[0].payload = DocumentPayload{std::nullopt};
  expected[3].payload = DocumentPayload{std::nullopt};
  EXPECT_EQ(now().post_meeting_actions, expected);
  EXPECT_EQ(now().document_templates, (std::vector{tmpl("a")}));
}

// The snapshot test refuses this before any update starts, so no file is written.
TEST_F(DocumentTemplateCommandsTest, TheLastTemplateStays) {
  use_templates({tmpl("only")}, "only");
  const Settings before = now();
  expect_refused(remove("only"), kLastTemplate, before);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// "ONLY" does not match "only", so the last-template rule doesn't stop the command even though the
// list holds one entry. expect_applied also shows that the unchanged settings were written and
// sent.
TEST_F(DocumentTemplateCommandsTest, DeletingAnUnknownIdSucceedsUnchanged) {
  use_templates({tmpl("only")}, "only");
  const Settings before = now();
  expect_applied(remove("ONLY"));
  EXPECT_EQ(now(), before);
}

TEST_F(DocumentTemplateCommandsTest, AFailedWriteStillAppliesAndAnswers) {
  use_templates({tmpl("a"), tmpl("b")});
  // A folder where settings.json belongs: every write fails.
  std::filesystem::create_directories(file() / "in-the-way");

  auto answer = remove("a");
  // expect_applied can't be used here, since it reads the settings file back. The command succeeds
  // because deletion is judged by the settings in memory, where "a" is gone.
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(now().document_templates, (std::vector{tmpl("b")}));
  EXPECT_EQ(*answer, settings_to_json(now()));
  EXPECT_EQ(count_events("settings:changed"), 1u);
  ASSERT_EQ(count_events("settings:persist-failed"), 1u);
  // Searches for the event by name, so the test doesn't depend on whether it was sent before or
  // after settings:changed.
  for (const auto& e : shell.emitted()) {
    if (e.event == "settings:persist-failed") {
      EXPECT_TRUE(e.payload.get<std::string>().starts_with("write ")) << e.payload;
    }
  }
}

} // namespace
} // namespace vorma::app::settings
