#include "app/settings/migrate.h"

#include <gtest/gtest.h>

#include "app/settings/secret_store.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::settings {
namespace {

using credentials::testing::MemoryCredentialStore;

// A complete current document as a tree, without the keys a test removes.
Json document_without(std::initializer_list<const char*> keys) {
  Json document = settings_to_value(default_settings());
  for (const char* key : keys)
    document.erase(key);
  return document;
}

const std::string kService(kSecretService);
const std::string kHookAuth = "vorma-webhook-auth-action-webhook";
const std::string kHookHeaders = "vorma-webhook-headers-action-webhook";

class WebhookMigrationTest : public ::testing::Test {
protected:
  MemoryCredentialStore store;
  vorma::testing::LogCapture logs;
  Json document = document_without({"postMeetingActions"});

  const Json default_hook = {{"enabled", false},
                             {"url", ""},
                             {"method", "put"},
                             {"contentFormat", "markdown"},
                             {"dateFormat", "localized"},
                             {"tlsVerification", true},
                             {"sections", {{"transcript", true}, {"notes", false}}}};
};

TEST_F(WebhookMigrationTest, DocumentWithoutOlderSectionsGetsAnEmptyList) {
  auto outcome = migrate_webhook_credentials(document, store);
  EXPECT_EQ(outcome.result, MigrationResult::Migrated);
  EXPECT_EQ(document["postMeetingActions"], Json::array());
}

TEST_F(WebhookMigrationTest, CurrentDocumentNeedsNothingAndTouchesNoCredential) {
  Json current = document_without({});
  auto outcome = migrate_webhook_credentials(current, store);
  EXPECT_EQ(outcome.result, MigrationResult::NotNeeded);
  EXPECT_TRUE(store.calls().empty());
}

TEST_F(WebhookMigrationTest, DefaultWebhookWithoutCredentialsMakesNoAction) {
  document["webhook"] = default_hook;
  auto outcome = migrate_webhook_credentials(document, store);
  EXPECT_EQ(outcome.result, MigrationResult::Migrated);
  EXPECT_EQ(document["postMeetingActions"], Json::array());
  EXPECT_FALSE(document.contains("webhook"));
}

TEST_F(WebhookMigrationTest, DefaultWebhookWithStoredAuthMovesItToTheAction) {
  document["webhook"] = default_hook;
  store.put(kService, "vorma-webhook-auth", "Bearer abc");
  auto outcome = migrate_webhook_credentials(document, store);
  EXPECT_EQ(outcome.result, MigrationResult::Migrated);
  ASSERT_EQ(document["postMeetingActions"].size(), 1u);
  const Json& action = document["postMeetingActions"][0];
  EXPECT_EQ(action["id"], "action-webhook");
  EXPECT_EQ(action["name"], "Webhook");
  EXPECT_EQ(action["destination"],
            (Json{{"kind", "webhook"}, {"url", ""}, {"method", "put"}, {"tlsVerification", true}}));
  EXPECT_EQ(action["payload"], (Json{{"format", "document"}, {"templateId", nullptr}}));
  EXPECT_EQ(store.peek(kService, kHookAuth), "Bearer abc");
  EXPECT_FALSE(store.peek(kService, "vorma-webhook-auth"));
}

TEST_F(WebhookMigrationTest, ExistingTargetWinsAndTheOlderEntryGoes) {
  document["webhook"] = {{"url", "https://hook.example/in"}};
  store.put(kService, "vorma-webhook-auth", "old");
  store.put(kService, kHookAuth, "new");
  EXPECT_EQ(migrate_webhook_credentials(document, store).result, MigrationResult::Migrated);
  EXPECT_EQ(store.peek(kService, kHookAuth), "new");
  EXPECT_FALSE(store.peek(kService, "vorma-webhook-auth"));
}

TEST_F(WebhookMigrationTest, UnreachableStoreDegradesButStillBuildsTheActions) {
  document["webhook"] = {{"url", "https://hook.example/in"}, {"enabled", true}};
  document["autoExport"] = {{"directory", "/exports"}};
  store.fail_all = true;
  auto outcome = migrate_webhook_credentials(document, store);
  EXPECT_EQ(outcome.result, MigrationResult::Degraded);
  EXPECT_EQ(outcome.saved,
            (Json{{"autoExport", {{"directory", "/exports"}}},
                  {"webhook", {{"url", "https://hook.example/in"}, {"enabled", true}}},
                  {"export", document["export"]}}));
  ASSERT_EQ(document["postMeetingActions"].size(), 2u);
  EXPECT_EQ(document["postMeetingActions"][0]["id"], "action-auto-export");
  EXPECT_EQ(document["postMeetingActions"][1]["id"], "action-webhook");
  EXPECT_TRUE(logs.contains("Webhook credential probe for vorma-webhook-auth failed: "));
  EXPECT_TRUE(logs.contains("Post-meeting-actions migration ran degraded"));
}

TEST_F(WebhookMigrationTest, FailedCopyDegradesAndKeepsTheOlderEntry) {
  document["webhook"] = {{"url", "https://hook.example/in"}};
  store.put(kService, "vorma-webhook-headers", R"([{"name":"X-Key","value":"k"}])");
  store.fail_set(kHookHeaders);
  EXPECT_EQ(migrate_webhook_credentials(document, store).result, MigrationResult::Degraded);
  EXPECT_TRUE(store.peek(kService, "vorma-webhook-headers"));
  EXPECT_TRUE(logs.contains("Webhook credential copy for " + kHookHeaders + " failed: "));
}

TEST_F(WebhookMigrationTest, OlderSectionsBecomeActionsFieldByField) {
  document["autoExport"] = {{"enabled", true},
                            {"directory", "/exports"},
                            {"audio", true},
                            {"templateId", "builtin-transcript"}};
  document["webhook"] = {{"url", "https://hook.example/in"},
                         {"method", "POST"},
                         {"contentFormat", "json"},
                         {"dateFormat", "iso8601"},
                         {"tlsVerification", false},
                         {"sections", {{"notes", true}, {"transcript", false}, {"odd", 3}}}};
  ASSERT_EQ(migrate_webhook_credentials(document, store).result, MigrationResult::Migrated);
  const Json& actions = document["postMeetingActions"];
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0],
            (Json{{"id", "action-auto-export"},
                  {"name", "Auto-export"},
                  {"enabled", true},
                  {"destination",
                   {{"kind", "folder"},
                    {"directory", "/exports"},
                    {"filenameTemplate", nullptr},
                    {"audio", true},
                    {"renameOnTitleChange", false}}},
                  {"payload", {{"format", "document"}, {"templateId", "builtin-transcript"}}}}));
  // "POST" would not read as a method; it is kept as the method it names.
  EXPECT_EQ(actions[1]["destination"], (Json{{"kind", "webhook"},
                                             {"url", "https://hook.example/in"},
                                             {"method", "post"},
                                             {"tlsVerification", false}}));
  EXPECT_EQ(actions[1]["payload"], (Json{{"format", "json"},
                                         {"sections", {{"notes", true}, {"transcript", false}}},
                                         {"dateFormat", "iso8601"}}));
  EXPECT_FALSE(document.contains("autoExport"));
  EXPECT_TRUE(document.contains("export"));
  // The result reads as a document.
  auto read = settings_from_json(document);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->post_meeting_actions.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<FolderDestination>(read->post_meeting_actions[0].destination));
  EXPECT_TRUE(std::holds_alternative<JsonPayload>(read->post_meeting_actions[1].payload));
}

TEST(LlmProfilesMigration, OlderLayoutBecomesProfilesAndItsKeyMoves) {
  MemoryCredentialStore store;
  store.put(kService, "vorma-llm", "sk-secret");
  Json document = document_without({});
  document["llm"] = {{"provider", "openAi"},
                     {"model", "gpt-x"},
                     {"baseUrl", nullptr},
                     {"prompts", Json::array()},
                     {"summaryPromptId", nullptr}};
  auto outcome = migrate_llm_profiles(document, store);
  EXPECT_EQ(outcome.result, MigrationResult::Migrated);
  auto read = settings_from_json(document);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->llm.profiles.size(), 2u);
  EXPECT_EQ(read->llm.profiles[0], builtin_llm_profile());
  EXPECT_EQ(read->llm.profiles[1], (LlmProfile{"legacy-openAi", "OpenAI", LlmProviderKind::OpenAi,
                                               "gpt-x", std::nullopt}));
  EXPECT_EQ(read->llm.summary_profile_id, "legacy-openAi");
  EXPECT_EQ(store.peek(kService, "vorma-llm-legacy-openAi"), "sk-secret");
  EXPECT_FALSE(store.peek(kService, "vorma-llm"));
}

TEST(LlmProfilesMigration, LocalProviderNeedsNoCredential) {
  MemoryCredentialStore store;
  Json document = document_without({});
  document["llm"] = {{"provider", "local"}};
  EXPECT_EQ(migrate_llm_profiles(document, store).result, MigrationResult::Migrated);
  EXPECT_EQ(settings_from_json(document).value().llm, default_llm_settings());
  EXPECT_TRUE(store.calls().empty());
}

TEST(LlmProfilesMigration, CurrentLayoutIsLeftAlone) {
  MemoryCredentialStore store;
  Json document = document_without({});
  const Json before = document;
  EXPECT_EQ(migrate_llm_profiles(document, store).result, MigrationResult::NotNeeded);
  EXPECT_EQ(document, before);
}

TEST(LlmProfilesMigration, UnmovableKeyDegradesWithTheOlderValue) {
  MemoryCredentialStore store;
  store.put(kService, "vorma-llm", "sk-secret");
  store.fail_set("vorma-llm-legacy-anthropic");
  Json document = document_without({});
  const Json old = {{"provider", "anthropic"}};
  document["llm"] = old;
  auto outcome = migrate_llm_profiles(document, store);
  EXPECT_EQ(outcome.result, MigrationResult::Degraded);
  EXPECT_EQ(outcome.saved, old);
  EXPECT_EQ(store.peek(kService, "vorma-llm"), "sk-secret");
}

TEST(DocumentTemplatesMigration, OlderBodyJoinsTheTemplatesOnce) {
  struct Case {
    const char* name;
    Json body;
    bool had_templates;
    std::size_t expected_count;
    std::string expected_default;
  };
  const std::string builtin_body = builtin_document_templates()[0].body;
  const std::vector<Case> cases = {
      {"custom body", "# {title}", false, 4, "legacy-export-template"},
      {"built-in body", builtin_body, false, 3, "builtin-default"},
      {"empty body", "", false, 3, "builtin-default"},
      {"custom body beside templates", "# {title}", true, 2, "legacy-export-template"},
  };
  for (const auto& c : cases) {
    Json document = document_without({"documentTemplates", "defaultTemplateId"});
    document["exportTemplate"] = c.body;
    if (c.had_templates)
      document["documentTemplates"] = {{{"id", "t1"}, {"name", "Mine"}, {"body", "x"}}};
    EXPECT_TRUE(migrate_document_templates(document)) << c.name;
    EXPECT_FALSE(document.contains("exportTemplate")) << c.name;
    auto read = settings_from_json(document);
    ASSERT_TRUE(read) << c.name << ": " << read.error().message;
    EXPECT_EQ(read->document_templates.size(), c.expected_count) << c.name;
    EXPECT_EQ(read->default_template_id, c.expected_default) << c.name;
  }
}

TEST(MigrateSettings, ReportsWhatItDid) {
  MemoryCredentialStore store;
  // A current document: nothing to rewrite.
  auto current = migrate_settings(settings_file_text(default_settings()), store);
  ASSERT_TRUE(current) << current.error().message;
  EXPECT_FALSE(current->rewrote);
  EXPECT_FALSE(current->incomplete);
  EXPECT_EQ(current->settings, default_settings());

  // An older shape that migrates completely.
  Json older = document_without({"postMeetingActions"});
  auto migrated = migrate_settings(older.dump(), store);
  ASSERT_TRUE(migrated);
  EXPECT_TRUE(migrated->rewrote);
  EXPECT_FALSE(migrated->incomplete);

  // One that cannot finish: nothing to write back, its part frozen.
  store.fail_all = true;
  older["llm"] = {{"provider", "ollama"}};
  older["postMeetingActions"] = Json::array();
  auto degraded = migrate_settings(older.dump(), store);
  ASSERT_TRUE(degraded);
  EXPECT_FALSE(degraded->rewrote);
  EXPECT_TRUE(degraded->incomplete);
  EXPECT_EQ(degraded->frozen.llm, (Json{{"provider", "ollama"}}));
  EXPECT_FALSE(degraded->frozen.actions);
}

TEST(MigrateSettings, SyntaxErrorsComeBackAsTextAndMissingKeysAsUnreadParts) {
  MemoryCredentialStore store;
  auto syntax = migrate_settings("{\"uiScale\": ", store);
  ASSERT_FALSE(syntax);
  EXPECT_NE(syntax.error().message.find("parse error"), std::string::npos);
  auto not_object = migrate_settings("[]", store);
  ASSERT_FALSE(not_object);
  EXPECT_EQ(not_object.error().message, "invalid type: sequence, expected struct Settings");

  // Every required key, in declaration order.
  auto missing = migrate_settings("{}", store);
  ASSERT_TRUE(missing) << missing.error().message;
  std::vector<std::string> names;
  for (const auto& part : missing->unread) {
    EXPECT_FALSE(part.dropped) << part.name;
    names.push_back(part.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"autoStartPolicy", "selectiveAppBundleIds",
                                             "autoStopGracePeriod", "colorSchemePreference",
                                             "audioRecordingEnabled", "micMonitorDebounce",
                                             "notifications", "llm"}));
}

} // namespace
} // namespace vorma::app::settings
