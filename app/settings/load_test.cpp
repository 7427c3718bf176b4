#include "app/settings/load.h"

#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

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
  s.llm.summary_prompt_id = "short";
  s.selective_app_bundle_ids = {"zoom", "teams"};
  s.document_templates.push_back({"mine", "Mine", "# {{title}}"});
  s.agents.workspaces = {{.id = "w1", .dir = "/home/me/one"}, {.id = "w2", .dir = "/home/me/two"}};
  s.agents.active_id = "w2";
  s.call_apps.apps = {{"u-chatter", "Chatter", false, {"chatter"}},
                      {"u-huddle", "Huddle", true, {"huddle"}}};
  s.dictation_replacements = {{"vorma", "Vorma"}, {"asap", "as soon as possible"}};
  s.dictation_app_overrides = {
      {.id = "o1", .apps = {{"editor", "Editor"}}, .auto_paste = true},
      {.id = "o2", .apps = {{"mail", "Mail"}}, .cleanup_enabled = false},
  };
  s.post_meeting_actions = {
      {"notes", "Notes", true, FolderDestination{.directory = "/home/me/notes"}, DocumentPayload{}},
      {"hook", "Hook", true, WebhookDestination{.url = "https://hook.example/in"}, JsonPayload{}},
  };
  return s;
}

using Edit = std::function<void(Json&)>;

// One stored document with one part spoilt, and what its load should come to.
struct PartialRead {
  const char* name;
  Edit spoil;    // what the stored file gets wrong
  Edit expected; // the document the load should end up with
  std::vector<UnreadPart> unread;
};

const Json& default_document() {
  static const Json defaults = settings_to_value(default_settings());
  return defaults;
}

// The values that do not read hold a secret-looking text: no log may repeat it.
constexpr std::string_view kSecret = "https://hook.example/secret-token";

// Loads each case's document: everything else reads as stored, each unread
// part is logged once by its path, the file stays as it was until the first
// write, which keeps it aside first.
void expect_partial_reads(const std::vector<PartialRead>& cases,
                          credentials::CredentialStore& credentials,
                          vorma::testing::LogCapture& logs) {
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
      const std::string said =
          part.dropped
              ? fmt::format("settings.json: {} did not read and is left out", part.name)
              : fmt::format("settings.json: {} is missing or did not read; it takes its default",
                            part.name);
      int times = 0;
      for (const auto& line : logs.lines())
        times += line.level == vorma::log::Level::Error && line.message == said;
      EXPECT_EQ(times, 1) << c.name << ": " << part.name;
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

TEST_F(LoadSettingsTest, PartsThatDoNotReadFallBackAloneAndTheFileIsKeptAsItWas) {
  const Json& defaults = default_document();
  auto take_default = [&](const char* key) {
    return [&, key](Json& d) { d[key] = defaults[key]; };
  };
  const std::string secret(kSecret);
  const std::vector<PartialRead> cases = {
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
  expect_partial_reads(cases, credentials, logs);
}

// Inside a nested record only the member that does not read takes its
// absent value, and inside a list only the item that does not read is left
// out: the rest of the record or list is the user's.
TEST_F(LoadSettingsTest, NestedMembersAndListItemsThatDoNotReadFallBackAlone) {
  const Json& defaults = default_document();
  const std::string secret(kSecret);
  const std::vector<PartialRead> cases = {
      {"a wrong-typed scalar inside llm",
       [&](Json& d) { d["llm"]["summaryPromptId"] = Json::array({secret}); },
       [](Json& d) { d["llm"]["summaryPromptId"] = nullptr; },
       {{"llm.summaryPromptId", false}}},
      {"a list inside llm that is not a list",
       [](Json& d) { d["llm"]["prompts"] = "none"; },
       [](Json& d) { d["llm"]["prompts"] = Json::array(); },
       {{"llm.prompts", false}}},
      {"one of the document templates",
       [](Json& d) { d["documentTemplates"][1]["body"] = 5; },
       [](Json& d) { d["documentTemplates"].erase(1); },
       {{"documentTemplates[1]", true}}},
      {"one of two workspaces",
       [&](Json& d) {
         d["agents"]["workspaces"][0]["dir"] = {{"path", secret}};
       },
       [](Json& d) { d["agents"]["workspaces"].erase(0); },
       {{"agents.workspaces[0]", true}}},
      {"a wrong-typed member of agents",
       [](Json& d) { d["agents"]["activeId"] = 2; },
       [](Json& d) { d["agents"]["activeId"] = nullptr; },
       {{"agents.activeId", false}}},
      {"one of two call apps",
       [](Json& d) { d["callApps"]["apps"][1]["name"] = false; },
       [](Json& d) { d["callApps"]["apps"].erase(1); },
       {{"callApps.apps[1]", true}}},
      {"a wrong-typed member of callApps",
       [](Json& d) { d["callApps"]["newApps"] = 3; },
       [&](Json& d) { d["callApps"]["newApps"] = defaults["callApps"]["newApps"]; },
       {{"callApps.newApps", false}}},
      {"one dictation replacement",
       [](Json& d) { d["dictationReplacements"][0]["to"] = nullptr; },
       [](Json& d) { d["dictationReplacements"].erase(0); },
       {{"dictationReplacements[0]", true}}},
      {"a bad app inside one dictation override",
       [](Json& d) { d["dictationAppOverrides"][1]["apps"][0]["appName"] = 7; },
       [](Json& d) { d["dictationAppOverrides"].erase(1); },
       {{"dictationAppOverrides[1]", true}}},
      {"a required member of notifications",
       [](Json& d) { d["notifications"]["displayDurationMs"] = 2.5; },
       [&](Json& d) {
         d["notifications"]["displayDurationMs"] = defaults["notifications"]["displayDurationMs"];
       },
       {{"notifications.displayDurationMs", false}}},
      {"a toggle two records down",
       [](Json& d) { d["notifications"]["types"].erase("update.available"); },
       [&](Json& d) {
         d["notifications"]["types"]["update.available"] =
             defaults["notifications"]["types"]["update.available"];
       },
       {{"notifications.types.update.available", false}}},
      {"one item of a list of texts",
       [](Json& d) { d["selectiveAppBundleIds"][1] = 5; },
       [](Json& d) { d["selectiveAppBundleIds"].erase(1); },
       {{"selectiveAppBundleIds[1]", true}}},
      {"two parts of llm at once",
       [](Json& d) {
         d["llm"]["profiles"][0]["id"] = 1;
         d["llm"]["summaryProfileId"] = true;
       },
       [](Json& d) {
         d["llm"]["profiles"].erase(0);
         d["llm"]["summaryProfileId"] = "local";
       },
       {{"llm.profiles[0]", true}, {"llm.summaryProfileId", false}}},
  };
  expect_partial_reads(cases, credentials, logs);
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
