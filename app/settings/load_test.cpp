#include "app/settings/load.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/settings/migrate.h"
#include "app/settings/secret_store.h"
#include "app/settings/validation.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::settings {
namespace {

using credentials::testing::MemoryCredentialStore;
using vorma::testing::read_file;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

class LoadSettingsTest : public ::testing::Test {
protected:
  std::filesystem::path file() const { return dir.path() / "settings.json"; }
  bool logged(vorma::log::Level level, std::string_view text) const {
    for (const auto& line : logs.lines())
      if (line.level == level && line.message == text) return true;
    return false;
  }
  bool any_error() const {
    for (const auto& line : logs.lines())
      if (line.level == vorma::log::Level::Error) return true;
    return false;
  }
  // The file's name aside, when the store moved it.
  std::optional<std::string> aside() const {
    for (const auto& name : dir.entries())
      if (name.starts_with("settings.json.corrupt-")) return name;
    return std::nullopt;
  }

  TempFolder dir;
  MemoryCredentialStore credentials;
  vorma::testing::LogCapture logs;
};

TEST_F(LoadSettingsTest, MissingFileGivesDefaultsQuietlyAndWritesNothing) {
  auto store = load_settings(dir.path(), credentials);
  EXPECT_EQ(*store->snapshot(), default_settings());
  EXPECT_EQ(store->path(), file());
  EXPECT_FALSE(any_error());
  EXPECT_TRUE(dir.entries().empty());
}

TEST_F(LoadSettingsTest, BadDocumentsGiveDefaultsAndStayUntilTheFirstWriteMovesThemAside) {
  struct Case {
    const char* name;
    std::string text;
    std::string_view cause_start;
  };
  const std::vector<Case> cases = {
      {"syntax error", "{\"uiScale\": 1", "[json.exception.parse_error"},
      {"not an object", "[1, 2]", ""},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    const auto path = folder.path() / "settings.json";
    write_file(path, c.text);
    logs.clear();
    auto store = load_settings(folder.path(), credentials);
    EXPECT_EQ(*store->snapshot(), default_settings()) << c.name;
    EXPECT_EQ(read_file(path), c.text) << c.name;
    bool found = false;
    for (const auto& line : logs.lines())
      found = found ||
              (line.level == vorma::log::Level::Error &&
               line.message.starts_with("settings.json failed to parse (" +
                                        std::string(c.cause_start)) &&
               line.message.ends_with("); using defaults. Original file kept at " + path.string() +
                                      " — fix or delete it to clear this warning."));
    EXPECT_TRUE(found) << c.name;

    ASSERT_TRUE(store->update_settings(Json{{"uiScale", 120}})) << c.name;
    std::optional<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      if (entry.path().filename().string().starts_with("settings.json.corrupt-"))
        kept = read_file(entry.path());
    EXPECT_EQ(kept, c.text) << c.name;
    EXPECT_EQ(read_file(path), settings_file_text(*store->snapshot())) << c.name;
  }
}

// A user's document with something in every list the reader thins out, and
// values that differ from the defaults.
Settings rich_settings() {
  Settings s = default_settings();
  s.onboarding_completed = true;
  s.auto_start_policy = AutoStartPolicy::Manual;
  s.asr_model_version = AsrModelVersion::Fast;
  s.ui_scale = 120;
  s.llm.profiles.push_back({"work", "Work", LlmProviderKind::OpenAi, "gpt-x", std::nullopt});
  s.llm.prompts = {{"short", "Short", "Be brief.", PromptKind::Summary},
                   {"tidy", "Tidy", "Tidy up.", PromptKind::DictationCleanup}};
  s.post_meeting_actions = {
      {"notes", "Notes", true, FolderDestination{.directory = "/home/me/notes"}, DocumentPayload{}},
      {"hook", "Hook", true, WebhookDestination{.url = "https://hook.example/in"}, JsonPayload{}},
  };
  return s;
}

TEST_F(LoadSettingsTest, PartsThatDoNotReadFallBackAloneAndTheFileIsKeptAsItWas) {
  using Edit = std::function<void(Json&)>;
  const Json defaults = settings_to_value(default_settings());
  auto take_default = [&](const char* key) {
    return [&, key](Json& d) { d[key] = defaults[key]; };
  };
  // The values that do not read hold a secret-looking text: no log may repeat it.
  const std::string secret = "https://hook.example/secret-token";
  struct Case {
    const char* name;
    Edit spoil;    // what the stored file gets wrong
    Edit expected; // the document the load should end up with
    std::vector<UnreadPart> unread;
  };
  const std::vector<Case> cases = {
      {"wrong-typed enumeration",
       [](Json& d) { d["asrModelVersion"] = 5; },
       take_default("asrModelVersion"),
       {{"asrModelVersion", false}}},
      {"older file without a required key",
       [](Json& d) { d.erase("autoStartPolicy"); },
       take_default("autoStartPolicy"),
       {{"autoStartPolicy", false}}},
      {"wrong-typed nested record",
       [&](Json& d) { d["notifications"] = secret; },
       take_default("notifications"),
       {{"notifications", false}}},
      {"two keys at once",
       [](Json& d) {
         d["uiScale"] = "big";
         d.erase("llm");
       },
       [&](Json& d) {
         d.erase("uiScale");
         d["llm"] = defaults["llm"];
       },
       {{"uiScale", false}, {"llm", false}}},
      {"one of two profiles",
       [](Json& d) { d["llm"]["profiles"][1]["provider"] = 5; },
       [](Json& d) { d["llm"]["profiles"].erase(1); },
       {{"llm.profiles[1]", true}}},
      {"one of two prompts",
       [](Json& d) { d["llm"]["prompts"][0]["kind"] = "poem"; },
       [](Json& d) { d["llm"]["prompts"].erase(0); },
       {{"llm.prompts[0]", true}}},
      {"one of two actions",
       [&](Json& d) {
         d["postMeetingActions"][1]["destination"]["method"] = "get";
         d["postMeetingActions"][1]["destination"]["url"] = secret;
       },
       [](Json& d) { d["postMeetingActions"].erase(1); },
       {{"postMeetingActions[1]", true}}},
      {"a field under both its names",
       [](Json& d) {
         d["showAllAudioDevices"] = true;
         d["showAllInputDevices"] = false;
       },
       [](Json& d) { d["showAllAudioDevices"] = true; },
       {{"showAllInputDevices", false}}},
  };
  for (const auto& c : cases) {
    Json document = settings_to_value(rich_settings());
    c.spoil(document);
    const std::string text = document.dump(2);
    Json wanted = settings_to_value(rich_settings());
    c.expected(wanted);
    auto expected = settings_from_json(wanted);
    ASSERT_TRUE(expected) << c.name << ": " << expected.error().message;
    (void)validate_settings(*expected);

    MemoryCredentialStore store;
    auto migrated = migrate_settings(text, store);
    ASSERT_TRUE(migrated) << c.name << ": " << migrated.error().message;
    EXPECT_EQ(migrated->unread, c.unread) << c.name;

    TempFolder folder;
    const auto path = folder.path() / "settings.json";
    write_file(path, text);
    logs.clear();
    auto loaded = load_settings(folder.path(), credentials);
    EXPECT_EQ(*loaded->snapshot(), *expected) << c.name;
    for (const auto& part : c.unread) {
      bool named = false;
      for (const auto& line : logs.lines())
        named = named || (line.level == vorma::log::Level::Error &&
                          line.message.find(part.name) != std::string::npos);
      EXPECT_TRUE(named) << c.name << ": " << part.name;
    }
    for (const auto& line : logs.lines())
      EXPECT_EQ(line.message.find("secret-token"), std::string::npos)
          << c.name << ": " << line.message;
    EXPECT_EQ(read_file(path), text) << c.name;

    // The first write keeps the original bytes aside before replacing them.
    ASSERT_TRUE(loaded->update_settings(Json{{"startHidden", true}})) << c.name;
    std::optional<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      if (entry.path().filename().string().starts_with("settings.json.corrupt-"))
        kept = read_file(entry.path());
    EXPECT_EQ(kept, text) << c.name;
    EXPECT_EQ(read_file(path), settings_file_text(*loaded->snapshot())) << c.name;
  }
}

TEST_F(LoadSettingsTest, ADocumentThatReadsWholeIsNotKeptAside) {
  write_file(file(), settings_file_text(rich_settings()));
  auto store = load_settings(dir.path(), credentials);
  EXPECT_EQ(*store->snapshot(), rich_settings());
  EXPECT_FALSE(any_error());
  ASSERT_TRUE(store->update_settings(Json{{"startHidden", true}}));
  EXPECT_FALSE(aside());
}

TEST_F(LoadSettingsTest, AMigrationWriteBackAfterAPartialReadKeepsTheOriginalFirst) {
  Json document = settings_to_value(rich_settings());
  document.erase("postMeetingActions");
  document["webhook"] = {{"url", "https://hook.example/in"}};
  document["asrModelVersion"] = 5;
  const std::string text = document.dump();
  write_file(file(), text);

  auto store = load_settings(dir.path(), credentials);
  EXPECT_TRUE(
      logged(vorma::log::Level::Info, "Persisted settings.json after a one-shot migration"));
  EXPECT_EQ(store->snapshot()->asr_model_version, default_settings().asr_model_version);
  EXPECT_TRUE(store->snapshot()->onboarding_completed);
  ASSERT_TRUE(aside());
  EXPECT_EQ(read_file(dir.path() / *aside()), text);
  EXPECT_EQ(read_file(file()), settings_file_text(*store->snapshot()));
}

TEST_F(LoadSettingsTest, UpdatesStillRefuseWhatTheStartUpReadForgives) {
  Json document = settings_to_value(rich_settings());
  document["asrModelVersion"] = 5;
  const std::string text = document.dump();
  write_file(file(), text);
  auto store = load_settings(dir.path(), credentials);
  const Settings before = *store->snapshot();

  const std::vector<Json> refused = {
      Json{{"asrModelVersion", 5}},
      Json{{"llm", {{"profiles", Json::array({{{"id", "x"}, {"name", "X"}, {"provider", 5}}})}}}},
      Json{{"postMeetingActions", "none"}},
  };
  for (const auto& partial : refused) {
    EXPECT_FALSE(store->update_settings(partial)) << partial.dump();
    EXPECT_EQ(*store->snapshot(), before) << partial.dump();
    EXPECT_EQ(read_file(file()), text) << partial.dump();
  }
  EXPECT_FALSE(aside());
}

TEST_F(LoadSettingsTest, UnreadableFileGivesDefaultsAndIsKeptAside) {
  std::filesystem::create_directories(file() / "not-a-file");
  auto store = load_settings(dir.path(), credentials);
  EXPECT_EQ(*store->snapshot(), default_settings());
  EXPECT_TRUE(logged(vorma::log::Level::Error,
                     "settings.json could not be read (Is a directory); using defaults. Path: " +
                         file().string()));
  ASSERT_TRUE(store->update_settings(Json{{"uiScale", 120}}));
  ASSERT_TRUE(aside());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / *aside() / "not-a-file"));
  EXPECT_EQ(read_file(file()), settings_file_text(*store->snapshot()));
}

TEST_F(LoadSettingsTest, OutOfRangeValuesAreClampedInMemoryOnly) {
  Json document = settings_to_value(default_settings());
  document["uiScale"] = 500;
  const std::string text = document.dump(2);
  write_file(file(), text);
  auto store = load_settings(dir.path(), credentials);
  EXPECT_EQ(store->snapshot()->ui_scale, 150u);
  EXPECT_EQ(read_file(file()), text);
  EXPECT_TRUE(logged(vorma::log::Level::Info,
                     "Loaded settings.json had out-of-range values; runtime values clamped to "
                     "bounds, file left untouched. See per-field warnings above for specifics."));
  EXPECT_FALSE(aside());
}

TEST_F(LoadSettingsTest, CompletedMigrationIsWrittenBackOnce) {
  Json document = settings_to_value(default_settings());
  document.erase("postMeetingActions");
  document["webhook"] = {{"url", "https://hook.example/in"}};
  credentials.put("Vorma", "vorma-webhook-auth", "Bearer abc");
  write_file(file(), document.dump());

  auto store = load_settings(dir.path(), credentials);
  EXPECT_TRUE(
      logged(vorma::log::Level::Info, "Persisted settings.json after a one-shot migration"));
  ASSERT_EQ(store->snapshot()->post_meeting_actions.size(), 1u);
  EXPECT_EQ(read_file(file()), settings_file_text(*store->snapshot()));
  EXPECT_EQ(read_file(file()).find("Bearer abc"), std::string::npos);
  EXPECT_FALSE(store->actions_frozen());
  EXPECT_FALSE(aside());
}

TEST_F(LoadSettingsTest, DegradedMigrationsLeaveTheFileAndFreezeTheirParts) {
  Json document = settings_to_value(default_settings());
  document.erase("postMeetingActions");
  document["webhook"] = {{"url", "https://hook.example/in"}};
  document["llm"] = {{"provider", "openAi"}};
  const std::string text = document.dump();
  write_file(file(), text);
  credentials.fail_all = true;

  auto store = load_settings(dir.path(), credentials);
  EXPECT_EQ(read_file(file()), text);
  EXPECT_TRUE(store->llm_frozen());
  EXPECT_TRUE(store->actions_frozen());
  EXPECT_TRUE(logged(vorma::log::Level::Warn,
                     "LLM-profiles migration ran degraded; keeping the legacy llm shape on disk — "
                     "the migration will retry next boot"));
  // In memory the migrated shapes apply.
  EXPECT_EQ(store->snapshot()->llm.profiles.size(), 2u);
  EXPECT_EQ(store->snapshot()->post_meeting_actions.size(), 1u);

  // A later write keeps the older shapes, so the next start migrates again.
  ASSERT_TRUE(store->update_settings(Json{{"uiScale", 120}}));
  credentials.fail_all = false;
  auto next = load_settings(dir.path(), credentials);
  EXPECT_EQ(next->snapshot()->ui_scale, 120u);
  EXPECT_FALSE(next->llm_frozen());
  EXPECT_FALSE(next->actions_frozen());
  EXPECT_EQ(next->snapshot()->post_meeting_actions.size(), 1u);
  EXPECT_EQ(Json::parse(read_file(file()))["llm"]["summaryProfileId"], "legacy-openAi");
}

} // namespace
} // namespace vorma::app::settings
