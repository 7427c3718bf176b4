/*
 * Runs the prompt commands against a fixture that holds settings, a settings file and a record of
 * emitted events. Each command test puts known settings in place, calls a command through the add,
 * update or remove helper or run itself, and then looks at the answer; the list command tests also
 * look at the settings in memory, the event count or the file. Refusals are driven from tables of
 * cases, with a single check afterwards that neither memory nor disk changed. Two plain tests pin
 * the built-in texts.
 */
#include "app/settings/named_prompts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/llm/summarization.h"
#include "app/settings/testing/command_fixture.h"
#include "app/settings/write_checks.h"
#include "app/text/sha256.h"

namespace vorma::app::settings {
namespace {

using vorma::testing::read_file;

// Only the start of the message is matched; the reader's detail that follows the colon is left
// open.
constexpr std::string_view kRejected =
    "merged settings failed to deserialize (rejecting partial; in-memory state unchanged): ";

// The spaces around the body are deliberate: they let the add test show that bodies are stored
// untrimmed.
Json prompt_json(std::string id, std::string kind = "summary") {
  return Json{{"id", std::move(id)}, {"name", "Mine"}, {"body", " Be brief. "}, {"kind", kind}};
}

NamedPrompt prompt(const std::string& id, PromptKind kind = PromptKind::Summary) {
  return NamedPrompt{.id = id, .name = id, .body = "body of " + id, .kind = kind};
}

// Every other field gets a set value, so comparing whole overrides shows that a delete clears the
// prompt reference and leaves the profile, apps and paste setting alone.
DictationAppOverride override_of(std::string id, std::optional<std::string> prompt_id) {
  DictationAppOverride o;
  o.id = std::move(id);
  o.apps = {{.app_id = "app-" + o.id, .app_name = "App"}};
  o.cleanup_profile_id = "profile-kept";
  o.cleanup_prompt_id = std::move(prompt_id);
  o.auto_paste = true;
  return o;
}

std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
  // characters. A dash stored as E2 80 94 adds one, for its first byte. The loop variable must be
  // unsigned char to keep the byte values in 0 to 255.
  for (unsigned char c : text)
    n += (c & 0xC0) != 0x80;
  return n;
}

class NamedPromptsTest : public testing::SettingsCommandTest {
protected:
  NamedPromptsTest() { app.register_state(state); }
  // Starts from the default settings, so the prompt list is the only thing a test using this
  // helper has altered.
  void use_prompts(std::vector<NamedPrompt> prompts) {
    Settings value = default_settings();
    value.llm.prompts = std::move(prompts);
    use_settings(std::move(value));
  }

  CommandResult add(Json prompt) {
    return run(settings_add_prompt_command, "settings_add_prompt", {{"prompt", std::move(prompt)}});
  }
  CommandResult update(std::string id, Json partial) {
    return run(settings_update_prompt_command, "settings_update_prompt",
               {{"promptId", std::move(id)}, {"partial", std::move(partial)}});
  }
  CommandResult remove(std::string id) {
    return run(settings_delete_prompt_command, "settings_delete_prompt",
               {{"promptId", std::move(id)}});
  }
};

TEST(BuiltinPrompts, SummaryPromptIsTheOneFixedText) {
  const std::string_view text = builtin_summary_prompt_text();
  // The text holds five long dashes of three bytes each, two more than their single code point,
  // hence 1422 bytes for 1412 code points.
  EXPECT_EQ(text.size(), 1422u);
  EXPECT_EQ(code_points(text), 1412u);
  // The hash catches an edit that keeps both lengths the same.
  EXPECT_EQ(sha256_hex(text), "56a529f679971d4d8cf4ad87f0bd8deccdc096dc3b2f01827eff90106c47bba7");
  EXPECT_TRUE(text.starts_with("You are an expert meeting note-taker."));
  EXPECT_TRUE(text.ends_with("before closing the summary."));
  // The summary writer uses this very text.
  EXPECT_EQ(llm::builtin_summary_prompt().body, text);
}

TEST(BuiltinPrompts, DictationCleanupPromptIsOneLine) {
  const std::string_view text = builtin_dictation_cleanup_prompt_text();
  EXPECT_EQ(text.size(), 392u);
  // The source spreads the text over several literals; this shows that no line break slipped in
  // between them.
  EXPECT_EQ(text.find('\n'), std::string_view::npos);
  EXPECT_TRUE(text.starts_with("You are a dictation cleanup assistant."));
  EXPECT_TRUE(text.ends_with("with no preamble, explanation, or quotes."));
}

TEST_F(NamedPromptsTest, ReadCommandsAnswerTheBuiltInTextsWhateverTheSettings) {
  // The stored prompt has a body of its own, so a command that looked in the settings by this id
  // would give a different text.
  use_prompts({prompt("builtin-summary")});
  auto summary = run(settings_get_default_prompt_command, "settings_get_default_prompt");
  auto cleanup =
      run(settings_get_default_cleanup_prompt_command, "settings_get_default_cleanup_prompt");
  ASSERT_TRUE(summary && cleanup);
  EXPECT_EQ(*summary, OrderedJson(std::string(builtin_summary_prompt_text())));
  EXPECT_EQ(*cleanup, OrderedJson(std::string(builtin_dictation_cleanup_prompt_text())));
}

TEST_F(NamedPromptsTest, AddAppendsSavesAndTellsEveryWindowOnce) {
  use_prompts({prompt("p1")});
  auto answer = add(prompt_json("p2", "dictationCleanup"));
  ASSERT_TRUE(answer) << answer.error().message;
  const Settings& after = now();
  ASSERT_EQ(after.llm.prompts.size(), 2u);
  EXPECT_EQ(after.llm.prompts[1], (NamedPrompt{.id = "p2",
                                               .name = "Mine",
                                               .body = " Be brief. ", // not trimmed
                                               .kind = PromptKind::DictationCleanup}));
  // The answer is the whole settings document, not just the new prompt.
  EXPECT_EQ(*answer, settings_to_json(after));
  // One event with the same document as the answer: a second event would mean that the change was
  // announced twice.
  ASSERT_EQ(count_events("settings:changed"), 1u);
  EXPECT_EQ(shell.emitted()[0].payload, *answer);
  EXPECT_EQ(read_file(file()), settings_file_text(after));

  // The built-in prompt's id is not reserved.
  ASSERT_TRUE(add(prompt_json("builtin-summary")));
}

TEST_F(NamedPromptsTest, AddRefusalsChangeNothing) {
  use_prompts({prompt("p1")});
  // The settings are copied out of the snapshot, so the later comparison has a value of its own.
  const Settings before = *state->settings->snapshot();
  const std::string on_disk = saved();
  Json without_kind = prompt_json("p3");
  without_kind.erase("kind");
  Json huge_body = prompt_json("p4");
  // One byte over the limit: 1048576 + 1 gives the 1048577 in the expected message. The name below
  // does the same with 65536 + 1 = 65537.
  huge_body["body"] = std::string(kMaxSettingBodyBytes + 1, 'b');
  Json huge_name = prompt_json("p5");
  huge_name["name"] = std::string(kMaxSettingTextBytes + 1, 'n');
  struct Case {
    const char* name;
    Json prompt;
    std::string error_start;
  };
  // The oversized prompts are reported at index 1, because p1 holds index 0 and a new prompt is
  // appended before the merged settings are checked.
  const Case cases[] = {
      {"blank id", prompt_json("  "), std::string(kPromptIdEmpty)},
      {"taken id", prompt_json("p1"), std::string(kPromptIdTaken)},
      {"kind outside the two", prompt_json("p2", "poem"),
       "invalid args `prompt` for command `settings_add_prompt`"},
      {"no kind", without_kind, "invalid args `prompt` for command `settings_add_prompt`"},
      {"oversized body", huge_body, "llm.prompts[1].body is longer than 1 MiB (1048577 bytes)"},
      {"oversized name", huge_name, "llm.prompts[1].name is longer than 64 KiB (65537 bytes)"},
  };
  // All cases share one set of settings. That works only because a refusal adds nothing: a prompt
  // let in by one case would shift the index expected by the next.
  for (const Case& c : cases) {
    auto answer = add(c.prompt);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_TRUE(answer.error().message.starts_with(c.error_start))
        << c.name << ": " << answer.error().message;
  }
  // The reader's own words name the allowed kinds.
  auto poem = add(prompt_json("p2", "poem"));
  EXPECT_NE(poem.error().message.find("summary"), std::string::npos);
  EXPECT_NE(poem.error().message.find("dictationCleanup"), std::string::npos);
  // Checked once after all cases, so a change made by any of them shows up here.
  expect_unchanged(before, on_disk);
}

TEST_F(NamedPromptsTest, UpdateMergesIntoThePromptButNeverItsIdOrKind) {
  use_prompts({prompt("p1"), prompt("p2")});
  // The partial tries to change the id and the kind along with the body; only the body may get
  // through.
  auto answer = update("p1", {{"id", "x"}, {"kind", "dictationCleanup"}, {"body", "New body"}});
  ASSERT_TRUE(answer) << answer.error().message;
  const auto& prompts = now().llm.prompts;
  // The name was not in the partial and stays. The kind is left at its default here, which has to
  // equal the Summary that p1 was created with.
  EXPECT_EQ(prompts[0], (NamedPrompt{.id = "p1", .name = "p1", .body = "New body"}));
  EXPECT_EQ(prompts[1], prompt("p2"));
  EXPECT_EQ(count_events("settings:changed"), 1u);
}

TEST_F(NamedPromptsTest, UpdateRefusalsChangeNothing) {
  use_prompts({prompt("p1")});
  const Settings before = *state->settings->snapshot();
  const std::string on_disk = saved();
  struct Case {
    const char* name;
    std::string id;
    Json partial;
    std::string error_start;
  };
  // The unknown id is refused by the command itself, the other three only when the merged settings
  // fail to read.
  const Case cases[] = {
      {"unknown id", "nope", {{"body", "x"}}, "no prompt with id nope"},
      {"null body", "p1", {{"body", nullptr}}, std::string(kRejected)},
      {"null name", "p1", {{"name", nullptr}}, std::string(kRejected)},
      {"not an object", "p1", "text", std::string(kRejected)},
  };
  for (const Case& c : cases) {
    auto answer = update(c.id, c.partial);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_TRUE(answer.error().message.starts_with(c.error_start))
        << c.name << ": " << answer.error().message;
  }
  expect_unchanged(before, on_disk);
}

TEST_F(NamedPromptsTest, DeleteClearsEveryReferenceWithoutChoosingAnother) {
  Settings value = default_settings();
  // p1 appears twice, so the test also covers the removal of duplicates, and c1 is there to show
  // that an override's reference to another prompt survives.
  value.llm.prompts = {prompt("p1"), prompt("p2"), prompt("p1"),
                       prompt("c1", PromptKind::DictationCleanup)};
  value.llm.summary_prompt_id = "p1";
  value.dictation_cleanup_prompt_id = "p1";
  value.dictation_app_overrides = {override_of("o1", "p1"), override_of("o2", "c1")};
  use_settings(value);

  auto answer = remove("p1");
  ASSERT_TRUE(answer) << answer.error().message;
  const Settings& after = now();
  EXPECT_EQ(after.llm.prompts,
            (std::vector{prompt("p2"), prompt("c1", PromptKind::DictationCleanup)}));
  EXPECT_EQ(after.llm.summary_prompt_id, std::nullopt); // p2 is not chosen in its place
  EXPECT_EQ(after.dictation_cleanup_prompt_id, std::nullopt);
  EXPECT_EQ(after.dictation_app_overrides,
            (std::vector{override_of("o1", std::nullopt), override_of("o2", "c1")}));
  EXPECT_EQ(count_events("settings:changed"), 1u);
  EXPECT_EQ(*answer, settings_to_json(after));
}

TEST_F(NamedPromptsTest, DeletingAnUnknownIdStillClearsItsReferences) {
  Settings value = default_settings();
  value.llm.prompts = {prompt("p1")};
  // No prompt has this id; it stands for a reference left behind by a prompt that is already gone.
  value.llm.summary_prompt_id = "ghost";
  value.dictation_app_overrides = {override_of("o1", "ghost")};
  use_settings(value);
  ASSERT_TRUE(remove("ghost"));
  EXPECT_EQ(now().llm.prompts, std::vector{prompt("p1")});
  EXPECT_EQ(now().llm.summary_prompt_id, std::nullopt);
  EXPECT_EQ(now().dictation_app_overrides[0].cleanup_prompt_id, std::nullopt);
  // The file's presence shows that clearing the references alone was enough to cause a save.
  EXPECT_TRUE(std::filesystem::exists(file()));
}

} // namespace
} // namespace vorma::app::settings
