/*
 * Runs the four profile commands against a settings store and an in-memory credential store, then
 * compares what each one left behind. A test puts its settings in place, sends a command through a
 * helper that builds the arguments, and looks at the settings in memory, settings.json, the
 * emitted events, the credential entries or the log. Refused profile changes have to leave memory
 * and file as they were. Deleting a profile is the one command that touches both stores, so its
 * tests also cover a failure of either.
 */
#include "app/settings/llm_profiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/settings/llm_defaults.h"
#include "app/settings/secret_store.h"
#include "app/settings/testing/command_fixture.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::settings {
namespace {

using credentials::testing::MemoryCredentialStore;
using vorma::testing::read_file;

// Only the fixed start of the refusal; the reason that follows it varies, so the tests compare
// with `starts_with`.
constexpr std::string_view kRejected =
    "merged settings failed to deserialize (rejecting partial; in-memory state unchanged): ";

// The profile as the front end would send it. A null model or address stands for "not set", and
// the provider is free text so that a test can send an unknown one.
Json profile_json(std::string id, Json base_url = nullptr, Json model = nullptr,
                  std::string provider = "openAi") {
  return Json{{"id", std::move(id)},
              {"name", "Work"},
              {"provider", std::move(provider)},
              {"model", std::move(model)},
              {"baseUrl", std::move(base_url)}};
}

// The same kind of profile as a struct, for putting in place without the add command. Model and
// address are unset, which leaves the cleaning nothing to change, so a test can compare it whole
// afterwards.
LlmProfile profile(const std::string& id) {
  return LlmProfile{.id = id,
                    .name = id,
                    .provider = LlmProviderKind::OpenAi,
                    .model = std::nullopt,
                    .base_url = std::nullopt};
}

// Everything but the clean-up profile follows from the id ("o1" gives the app "app-o1") or is
// fixed. The prompt id is set so that a comparison shows whether clearing the profile reference
// left its neighbour alone.
DictationAppOverride override_of(std::string id, std::optional<std::string> profile_id) {
  DictationAppOverride o;
  o.id = std::move(id);
  // Reads `o.id`, not `id`, which was moved from on the line before.
  o.apps = {{.app_id = "app-" + o.id, .app_name = "App"}};
  o.cleanup_profile_id = std::move(profile_id);
  o.cleanup_prompt_id = "prompt-kept";
  return o;
}

class LlmProfilesTest : public testing::SettingsCommandTest {
protected:
  LlmProfilesTest() {
    // `keys` is declared further down but is already constructed when this body runs. The commands
    // and the tests share that one store: the tests plant entries and failures in it and read back
    // what the commands did.
    state->secrets = std::make_shared<SecretStore>(keys);
    app.register_state(state);
  }

  // Puts the lists in place without the add command's checks, so a test can start from states that
  // command would refuse or repair, such as a summary profile that doesn't exist.
  void use_profiles(std::vector<LlmProfile> profiles, std::optional<std::string> summary) {
    Settings value = default_settings();
    value.llm.profiles = std::move(profiles);
    value.llm.summary_profile_id = std::move(summary);
    use_settings(std::move(value));
  }
  std::optional<std::string> stored_key(std::string_view id) const {
    return keys->peek("Vorma", llm_api_key_account(id));
  }

  CommandResult add(Json profile) {
    return run(settings_add_llm_profile_command, "settings_add_llm_profile",
               {{"profile", std::move(profile)}});
  }
  CommandResult update(std::string id, Json partial) {
    return run(settings_update_llm_profile_command, "settings_update_llm_profile",
               {{"profileId", std::move(id)}, {"partial", std::move(partial)}});
  }
  CommandResult remove(std::string id) {
    return run(settings_delete_llm_profile_command, "settings_delete_llm_profile",
               {{"profileId", std::move(id)}});
  }
  CommandResult set_key(std::string id, std::string key) {
    return run(settings_set_api_key_command, "settings_set_api_key",
               {{"profileId", std::move(id)}, {"apiKey", std::move(key)}});
  }

  std::shared_ptr<MemoryCredentialStore> keys = std::make_shared<MemoryCredentialStore>();
  // Collects for the whole life of a test. A test that expects the same text in several rounds has
  // to clear it between them.
  vorma::testing::LogCapture logs;
};

TEST_F(LlmProfilesTest, AddAppendsSavesAndTellsEveryWindowOnce) {
  auto answer = add(profile_json("p1", "https://api.example/v1", " gpt-x "));
  ASSERT_TRUE(answer) << answer.error().message;

  const Settings& after = now();
  ASSERT_EQ(after.llm.profiles.size(), 2u);
  EXPECT_EQ(after.llm.profiles[0].id, "local");
  const LlmProfile& added = after.llm.profiles[1];
  EXPECT_EQ(added.id, "p1");
  EXPECT_EQ(added.provider, LlmProviderKind::OpenAi);
  EXPECT_EQ(added.model, "gpt-x"); // trimmed by the path's validation
  EXPECT_EQ(added.base_url, "https://api.example/v1");

  // The answer, the event's payload and the file all have to show the settings after validation,
  // not the profile as it was sent.
  EXPECT_EQ(*answer, settings_to_json(after));
  ASSERT_EQ(count_events("settings:changed"), 1u);
  EXPECT_EQ(shell.emitted()[0].payload, *answer);
  EXPECT_EQ(read_file(file()), settings_file_text(after));
}

TEST_F(LlmProfilesTest, AddStoresTheIdAsGivenAndCleansTheRest) {
  struct Case {
    const char* name;
    Json profile;
    std::string id;
    std::optional<std::string> base_url;
    LlmProviderKind provider;
  };
  // The settings carry over from one case to the next, so each case needs an id of its own; a
  // repeated one would be refused as taken.
  const Case cases[] = {
      {"blanks around the id are kept", profile_json(" a "), " a ", std::nullopt,
       LlmProviderKind::OpenAi},
      {"blanks, suffix and slash go", profile_json("b", "  https://h/v1/chat/completions/  "), "b",
       "https://h/v1", LlmProviderKind::OpenAi},
      {"a lone slash is no address", profile_json("c", "/"), "c", std::nullopt,
       LlmProviderKind::OpenAi},
      // The normalisation takes one suffix; the add takes one and the path's
      // cleaning, which runs on every pass, the next.
      {"a doubled suffix", profile_json("d", "https://h/chat/completions/completions"), "d",
       "https://h", LlmProviderKind::OpenAi},
      {"an unknown provider is the built-in one",
       profile_json("e", nullptr, nullptr, "someday-provider"), "e", std::nullopt,
       LlmProviderKind::Local},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(add(c.profile)) << c.name;
    // The add appends, so the profile of this round is the last one.
    const LlmProfile& added = now().llm.profiles.back();
    EXPECT_EQ(added.id, c.id) << c.name;
    EXPECT_EQ(added.base_url, c.base_url) << c.name;
    EXPECT_EQ(added.provider, c.provider) << c.name;
  }
}

TEST_F(LlmProfilesTest, AnAddedProfileWritesSummariesWhenNoneDoes) {
  struct Case {
    const char* name;
    std::vector<LlmProfile> profiles;
    std::optional<std::string> summary;
    std::optional<std::string> after;
  };
  // What counts is whether the chosen profile exists, not whether one is named. In the second case
  // "local" is named but the list is empty, so the added profile takes over; in the last case
  // "local" is there and stays.
  const Case cases[] = {
      {"no profiles and none chosen", {}, std::nullopt, "added"},
      {"the chosen profile was deleted", {}, "local", "added"},
      {"profiles but none chosen", {profile("p1")}, std::nullopt, "added"},
      {"a chosen profile stays", {builtin_llm_profile()}, "local", "local"},
  };
  for (const Case& c : cases) {
    // Starts each case afresh, which also lets every round add the same id.
    use_profiles(c.profiles, c.summary);
    const auto answer = add(profile_json("added"));
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().message;
    EXPECT_EQ(now().llm.summary_profile_id, c.after) << c.name;
    EXPECT_EQ(read_file(file()), settings_file_text(now())) << c.name;
  }
}

TEST_F(LlmProfilesTest, AddRefusalsChangeNothing) {
  use_profiles({builtin_llm_profile(), profile("p1")}, "local");
  // A copy of the settings, not the shared snapshot, to compare with after the refusals.
  const Settings before = *state->settings->snapshot();
  const std::string on_disk = saved();
  struct Case {
    const char* name;
    Json args;
    std::string error_start;
  };
  // The refusals come from different steps: the blank id from the command's own test, the taken id
  // from the look through the profiles, and the last two from reading the arguments, before the
  // command gets to the store.
  const Case cases[] = {
      {"blank id", {{"profile", profile_json(" \t ")}}, std::string(kProfileIdEmpty)},
      {"taken id", {{"profile", profile_json("p1")}}, std::string(kProfileIdTaken)},
      {"no name",
       {{"profile", {{"id", "p2"}, {"provider", "openAi"}}}},
       "invalid args `profile` for command `settings_add_llm_profile`"},
      {"no profile", Json::object(), "command settings_add_llm_profile missing required key"},
  };
  for (const Case& c : cases) {
    // Calls `run` directly because the `add` helper always supplies a `profile` key, and one case
    // needs it to be absent.
    auto answer = run(settings_add_llm_profile_command, "settings_add_llm_profile", c.args);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_TRUE(answer.error().message.starts_with(c.error_start))
        << c.name << ": " << answer.error().message;
  }
  expect_unchanged(before, on_disk);
}

TEST_F(LlmProfilesTest, UpdateMergesIntoTheProfileButNeverItsIdOrProvider) {
  use_profiles({builtin_llm_profile(), profile("p1"), profile("p2")}, "local");
  // `id` and `provider` are erased from the partial before the merge, so sending them is no error
  // and has no effect. The address loses its blanks, its last "/" and then "/responses".
  auto answer = update("p1", {{"id", "other"},
                              {"provider", "anthropic"},
                              {"name", "Renamed"},
                              {"baseUrl", " https://h/v1/responses/ "},
                              {"unknownKey", 1}});
  ASSERT_TRUE(answer) << answer.error().message;
  const auto& profiles = now().llm.profiles;
  ASSERT_EQ(profiles.size(), 3u);
  EXPECT_EQ(profiles[1].id, "p1");
  EXPECT_EQ(profiles[1].name, "Renamed");
  EXPECT_EQ(profiles[1].provider, LlmProviderKind::OpenAi);
  EXPECT_EQ(profiles[1].base_url, "https://h/v1");
  EXPECT_EQ(profiles[2], profile("p2"));
  EXPECT_EQ(count_events("settings:changed"), 1u);
  // The unknown key is accepted by the merge but is gone once the profile has been read back into
  // its struct, so it never reaches the file.
  EXPECT_EQ(read_file(file()).find("unknownKey"), std::string::npos);

  // null clears an optional field; an address that normalises to nothing too.
  ASSERT_TRUE(update("p1", {{"model", "m"}, {"baseUrl", "https://h"}}));
  // The update before this one gave both fields a value, so finding them empty afterwards proves
  // that they were cleared. " / " normalises to an empty text, which the command turns into null.
  ASSERT_TRUE(update("p1", {{"model", nullptr}, {"baseUrl", " / "}}));
  EXPECT_EQ(now().llm.profiles[1].model, std::nullopt);
  EXPECT_EQ(now().llm.profiles[1].base_url, std::nullopt);
}

TEST_F(LlmProfilesTest, AnyChangeCleansEveryProfile) {
  LlmProfile blank_model = profile("p1");
  blank_model.model = "   ";
  LlmProfile long_address = profile("p2");
  long_address.base_url = "https://h/v1/completions/";
  use_profiles({builtin_llm_profile(), blank_model, long_address}, "local");
  // Names only the built-in profile, yets p1 and p2 come out cleaned: the cleaning belongs to the
  // shared update path and covers the whole list, not just the entry that was changed.
  ASSERT_TRUE(update("local", {{"name", "Built-in model"}}));
  EXPECT_EQ(now().llm.profiles[1].model, std::nullopt);
  EXPECT_EQ(now().llm.profiles[2].base_url, "https://h/v1");
  EXPECT_TRUE(logs.contains("llm profile p1: model cleaned"));
  EXPECT_TRUE(logs.contains("llm profile p2: baseUrl cleaned"));
}

TEST_F(LlmProfilesTest, UpdateRefusalsChangeNothing) {
  use_profiles({builtin_llm_profile(), profile("p1")}, "local");
  const Settings before = *state->settings->snapshot();
  const std::string on_disk = saved();
  struct Case {
    const char* name;
    std::string id;
    Json partial;
    std::string error_start;
  };
  // The first two are refused by the command because no entry matches. The other two match p1 and
  // fail when the merged settings are read back: a name can't be null, unlike the model, and an
  // array skips the clean-up meant for objects and gives no valid profile.
  const Case cases[] = {
      {"unknown id", "nope", {{"name", "x"}}, "no LLM profile with id nope"},
      {"ids are compared exactly", "P1", {{"name", "x"}}, "no LLM profile with id P1"},
      {"null name", "p1", {{"name", nullptr}}, std::string(kRejected)},
      {"not an object", "p1", Json::array({1}), std::string(kRejected)},
  };
  for (const Case& c : cases) {
    auto answer = update(c.id, c.partial);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_TRUE(answer.error().message.starts_with(c.error_start))
        << c.name << ": " << answer.error().message;
  }
  expect_unchanged(before, on_disk);
}

TEST_F(LlmProfilesTest, DeleteMovesTheSummaryProfileToTheBuiltInThenTheFirstThenNone) {
  struct Case {
    const char* name;
    std::vector<LlmProfile> profiles;
    std::optional<std::string> expected;
  };
  // In the first case "a" comes before the built-in profile and "local" is still chosen: the whole
  // list is searched for it before the first remaining profile is considered.
  const Case cases[] = {
      {"the built-in one remains", {profile("a"), profile("gone"), builtin_llm_profile()}, "local"},
      {"the first remaining one", {profile("a"), profile("gone"), profile("b")}, "a"},
      {"nothing remains", {profile("gone")}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The profile to be deleted is also the summary profile; otherwise the deletion would leave
    // the choice as it is.
    use_profiles(c.profiles, "gone");
    ASSERT_TRUE(remove("gone")) << c.name;
    EXPECT_EQ(now().llm.summary_profile_id, c.expected) << c.name;
    for (const auto& p : now().llm.profiles)
      EXPECT_NE(p.id, "gone") << c.name;
  }
}

TEST_F(LlmProfilesTest, DeleteClearsTheDictationReferencesAndTheKey) {
  Settings value = default_settings();
  // p1 is there twice, which the add command would refuse. The deletion has to drop both, as a
  // leftover p1 would make the command answer with an error and keep the key.
  value.llm.profiles = {builtin_llm_profile(), profile("p1"), profile("p1"), profile("p2")};
  value.dictation_cleanup_profile_id = "p1";
  value.dictation_app_overrides = {override_of("o1", "p1"), override_of("o2", "p2"),
                                   override_of("o3", "p1")};
  use_settings(value);
  keys->put("Vorma", "vorma-llm-p1", "sk-one");
  keys->put("Vorma", "vorma-llm-p2", "sk-two");

  auto answer = remove("p1");
  ASSERT_TRUE(answer) << answer.error().message;
  const Settings& after = now();
  // Every profile with the id goes; the summary profile pointed elsewhere.
  ASSERT_EQ(after.llm.profiles.size(), 2u);
  EXPECT_EQ(after.llm.profiles[1].id, "p2");
  EXPECT_EQ(after.llm.summary_profile_id, "local");
  EXPECT_EQ(after.dictation_cleanup_profile_id, std::nullopt);
  // Only the profile reference is emptied. The prompt id and the override itself stay, and o2,
  // which refers to p2, is unchanged.
  auto expected_o1 = override_of("o1", std::nullopt);
  auto expected_o3 = override_of("o3", std::nullopt);
  EXPECT_EQ(after.dictation_app_overrides,
            (std::vector{expected_o1, override_of("o2", "p2"), expected_o3}));
  EXPECT_EQ(stored_key("p1"), std::nullopt);
  EXPECT_EQ(stored_key("p2"), "sk-two");
  EXPECT_EQ(count_events("settings:changed"), 1u);
  EXPECT_EQ(*answer, settings_to_json(after));
}

// The command doesn't ask whether the profile exists. It succeeds when no profile with the id is
// left afterwards, so it can also clear references and a key that outlived their profile.
TEST_F(LlmProfilesTest, DeletingAnUnknownIdStillRewritesAndClearsItsReferences) {
  Settings value = default_settings();
  value.dictation_cleanup_profile_id = "ghost";
  use_settings(value);
  ASSERT_TRUE(remove("ghost"));
  EXPECT_EQ(now().llm.profiles, std::vector{builtin_llm_profile()});
  EXPECT_EQ(now().dictation_cleanup_profile_id, std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(file()));
  // The key is deleted by writing an empty one, which reaches the credential store as a `remove`.
  // That happens even though no entry was ever put there.
  EXPECT_EQ(keys->calls().back(),
            (MemoryCredentialStore::Call{"remove", "Vorma", "vorma-llm-ghost"}));
}

TEST_F(LlmProfilesTest, DeleteKeepsTheKeyWhileTheDeletionIsNotSaved) {
  struct Case {
    const char* name;
    bool held_back; // else settings.json cannot be written
  };
  const Case cases[] = {{"settings.json cannot be written", false},
                        {"the language-model section is held back", true}};
  for (const Case& c : cases) {
    if (c.held_back) {
      Settings value = default_settings();
      value.llm.profiles.push_back(profile("p1"));
      // A store built with its language-model section held back reports `llm_frozen()`, and that
      // alone makes the command keep the key. The deletion still takes effect in memory.
      state->settings = std::make_shared<SettingsStore>(
          file(), value,
          SettingsStore::Options{
              .frozen = {.llm = Json{{"provider", "openAi"}}, .actions = std::nullopt},
              .keep_unreadable_file = false});
    } else {
      use_profiles({builtin_llm_profile(), profile("p1")}, "local");
      // A directory with something in it stands where settings.json belongs, so the write fails
      // and the outcome carries an error.
      std::filesystem::create_directories(file() / "inside");
    }
    keys->put("Vorma", "vorma-llm-p1", "sk-one");
    // Without this, the message logged in the first case would satisfy the check in the second.
    logs.clear();
    auto answer = remove("p1");
    // The command answers with success although nothing was saved, because the profile is gone
    // from the settings in memory. Only the key's fate depends on the save.
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().message;
    EXPECT_EQ(now().llm.profiles, std::vector{builtin_llm_profile()}) << c.name;
    EXPECT_EQ(stored_key("p1"), "sk-one") << c.name;
    EXPECT_TRUE(logs.contains("delete_profile: deletion not persisted \u2014 keeping p1's "
                              "credential entry"))
        << c.name;
    // Takes away the directory of the first case together with its content, so that the path is
    // free for the next one.
    std::filesystem::remove_all(file());
  }
}

TEST_F(LlmProfilesTest, AFailedKeyDeletionIsLoggedAndTheDeleteStands) {
  use_profiles({builtin_llm_profile(), profile("p1")}, "local");
  keys->put("Vorma", "vorma-llm-p1", "sk-one");
  // The settings are saved before the key is deleted, so this failure comes too late to undo the
  // deletion; the command can only log it.
  keys->fail_remove("vorma-llm-p1");
  auto answer = remove("p1");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(now().llm.profiles, std::vector{builtin_llm_profile()});
  EXPECT_TRUE(logs.contains("delete_profile: credential delete for p1 failed: Credential delete "
                            "error: "));
  EXPECT_EQ(count_events("settings:changed"), 1u);
}

TEST_F(LlmProfilesTest, SetApiKeyWritesOrDeletesTheEntryAndNothingElse) {
  auto answer = set_key("p1", " sk-with-blanks ");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, OrderedJson(nullptr));
  EXPECT_EQ(stored_key("p1"), " sk-with-blanks "); // neither trimmed nor checked
  ASSERT_TRUE(set_key("p1", "sk-second"));
  EXPECT_EQ(stored_key("p1"), "sk-second");
  ASSERT_TRUE(set_key("p1", ""));
  EXPECT_EQ(stored_key("p1"), std::nullopt);
  ASSERT_TRUE(set_key("never-had-one", "")); // an absent entry counts as deleted

  // No settings.json appears and no event is sent, since the command works on the credential store
  // alone.
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(shell.emitted().empty());
}

TEST_F(LlmProfilesTest, SetApiKeyFailuresSayWhatToDoAndLogTheStoreErrorButNeverTheKey) {
  // Both operations have to fail, because the key decides which one is used: a text is written, an
  // empty text removes the entry.
  keys->fail_set("vorma-llm-p1");
  keys->fail_remove("vorma-llm-p1");
  struct Case {
    const char* key;
    const char* logged; // how the store's own words begin in the log
  };
  // The log isn't cleared between the rounds. The two texts differ ("write error", "delete
  // error"), so neither can be satisfied by the other's line.
  for (const Case& c : {Case{"sk-secret", "API key of profile p1 not changed: Credential write "
                                          "error: Keyring write failed for vorma-llm-p1: "},
                        Case{"", "API key of profile p1 not changed: Credential delete error: "
                                 "Keyring delete failed for vorma-llm-p1: "}}) {
    SCOPED_TRACE(c.key);
    auto written = set_key("p1", c.key);
    ASSERT_FALSE(written);
    // The keyring is named in words a user can act on, and nothing else.
    EXPECT_EQ(written.error().message,
              "This computer's keyring, which keeps API keys, can't be reached, so the key wasn't "
              "changed. Make sure the keyring is running and unlocked, then try again.");
    EXPECT_TRUE(logs.contains(c.logged)) << c.logged;
  }
  // The refused write left no entry behind, not even a partial one.
  EXPECT_EQ(stored_key("p1"), std::nullopt);
  // Goes through every captured line, not just the expected ones, so the key can't slip into the
  // log by way of another message.
  for (const auto& line : logs.lines())
    EXPECT_EQ(line.message.find("sk-secret"), std::string::npos) << line.message;
}

} // namespace
} // namespace vorma::app::settings
