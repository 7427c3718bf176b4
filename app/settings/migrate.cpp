#include "app/settings/migrate.h"

#include "app/settings/document_templates.h"
#include "app/settings/llm_defaults.h"
#include "app/settings/secret_store.h"
#include "platform/credentials/credentials.h"
#include "vorma-core/log.h"

namespace vorma::app::settings {

namespace {

constexpr std::string_view kTarget = "vorma_app::settings::migrate";
constexpr std::string_view kLegacyTemplateId = "legacy-export-template";

Json text_or_null(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it != object.end() && it->is_string()) return *it;
  return nullptr;
}

Json profile_json(const LlmProfile& profile) {
  return Json{{"id", profile.id},
              {"name", profile.name},
              {"provider", std::string(to_string(profile.provider))},
              {"model", profile.model ? Json(*profile.model) : Json(nullptr)},
              {"baseUrl", profile.base_url ? Json(*profile.base_url) : Json(nullptr)}};
}

// Moves the older single key to the new profile's entry. False when the move
// could not be completed (the older entry then stays where it was).
bool move_legacy_llm_key(credentials::CredentialStore& store, const std::string& target) {
  auto existing = store.get(kSecretService, target);
  if (!existing) {
    log::warn(kTarget, "LLM key target probe for {} failed: {}", target, existing.error().message);
    return false;
  }
  auto drop_legacy = [&] {
    if (auto removed = store.remove(kSecretService, kLegacyLlmKeyAccount); !removed)
      log::warn(kTarget, "Legacy LLM key delete for {} failed: {}", kLegacyLlmKeyAccount,
                removed.error().message);
  };
  if (*existing) {
    drop_legacy();
    return true;
  }
  auto legacy = store.get(kSecretService, kLegacyLlmKeyAccount);
  if (!legacy) {
    log::warn(kTarget, "Legacy LLM key read for {} failed: {}", kLegacyLlmKeyAccount,
              legacy.error().message);
    return false;
  }
  if (!*legacy) return true;
  if (auto copied = store.set(kSecretService, target, **legacy); !copied) {
    log::warn(kTarget, "LLM key copy for {} failed: {}", target, copied.error().message);
    return false;
  }
  drop_legacy();
  return true;
}

} // namespace

PartMigration migrate_llm_profiles(Json& document, credentials::CredentialStore& credentials) {
  if (!document.is_object()) return {};
  auto llm = document.find("llm");
  if (llm == document.end() || !llm->is_object() || llm->contains("profiles") ||
      !llm->contains("provider"))
    return {};

  const Json old = *llm;
  const Json& provider = old["provider"];
  const LlmProviderKind kind =
      llm_provider_kind_from_string(provider.is_string() ? provider.get<std::string>() : "local");

  Json profiles = Json::array({profile_json(builtin_llm_profile())});
  Json summary_profile = "local";
  std::optional<std::string> key_target;
  if (kind != LlmProviderKind::Local) {
    LlmProfile migrated;
    migrated.id = "legacy-" + std::string(to_string(kind));
    migrated.name = std::string(provider_display_name(kind));
    migrated.provider = kind;
    if (auto model = text_or_null(old, "model"); model.is_string()) migrated.model = model;
    if (auto base = text_or_null(old, "baseUrl"); base.is_string()) migrated.base_url = base;
    profiles.push_back(profile_json(migrated));
    summary_profile = migrated.id;
    key_target = llm_api_key_account(migrated.id);
  }

  Json rewritten = Json::object();
  rewritten["profiles"] = std::move(profiles);
  rewritten["summaryProfileId"] = std::move(summary_profile);
  for (const char* kept : {"prompts", "summaryPromptId"})
    if (auto it = old.find(kept); it != old.end()) rewritten[kept] = *it;
  *llm = std::move(rewritten);

  if (key_target && !move_legacy_llm_key(credentials, *key_target))
    return {MigrationResult::Degraded, old};
  return {MigrationResult::Migrated, Json()};
}

bool migrate_document_templates(Json& document) {
  if (!document.is_object()) return false;
  auto legacy = document.find("exportTemplate");
  if (legacy == document.end()) return false;
  const Json body = *legacy;
  document.erase(legacy);

  Json templates;
  if (auto it = document.find("documentTemplates"); it != document.end() && it->is_array()) {
    templates = *it;
  } else {
    templates = Json::array();
    for (const DocumentTemplate& t : builtin_document_templates())
      templates.push_back({{"id", t.id}, {"name", t.name}, {"body", t.body}});
  }
  if (body.is_string() && !body.get<std::string>().empty()) {
    bool known = false;
    for (const Json& t : templates)
      known = known || (t.is_object() && t.contains("body") && t["body"] == body);
    if (!known) {
      templates.push_back({{"id", kLegacyTemplateId}, {"name", "My template"}, {"body", body}});
      if (!document.contains("defaultTemplateId"))
        document["defaultTemplateId"] = kLegacyTemplateId;
    }
  }
  document["documentTemplates"] = std::move(templates);
  return true;
}

Result<MigratedSettings> migrate_settings(std::string_view text,
                                          credentials::CredentialStore& credentials) {
  Json document;
  try {
    document = Json::parse(text);
  } catch (const Json::exception& e) {
    return fail("{}", e.what());
  }

  MigratedSettings out;
  const PartMigration llm = migrate_llm_profiles(document, credentials);
  const bool templates = migrate_document_templates(document);
  const PartMigration actions = migrate_webhook_credentials(document, credentials);

  VORMA_ASSIGN_OR_RETURN(auto read, settings_from_json_leniently(document));
  out.settings = std::move(read.settings);
  out.unread = std::move(read.unread);
  out.rewrote = templates || llm.result == MigrationResult::Migrated ||
                actions.result == MigrationResult::Migrated;
  if (llm.result == MigrationResult::Degraded) out.frozen.llm = llm.saved;
  if (actions.result == MigrationResult::Degraded) out.frozen.actions = actions.saved;
  out.incomplete = out.frozen.llm.has_value() || out.frozen.actions.has_value();
  return out;
}

} // namespace vorma::app::settings
