// The automatic export and the single web hook of older documents become
// post-meeting actions, and the web hook's credentials move from the older
// single entries to the action's own entries.
#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "app/settings/migrate.h"
#include "app/settings/secret_store.h"
#include "platform/credentials/credentials.h"
#include "vorma-core/log.h"

namespace vorma::app::settings {

namespace {

constexpr std::string_view kTarget = "vorma_app::settings::migrate";

bool non_empty_text(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && !it->get<std::string>().empty();
}

Json text_or(const Json& object, std::string_view key, Json fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? *it : fallback;
}

bool bool_or(const Json& object, std::string_view key, bool fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Whether an older section holds anything the user set: switched on, its
// main text or template given, a listed key away from its default, or a
// section switch away from its default.
bool carries_configuration(const Json& section, std::string_view key,
                           const std::vector<std::pair<std::string_view, Json>>& defaults) {
  if (bool_or(section, "enabled", false)) return true;
  if (non_empty_text(section, key) || non_empty_text(section, "templateId")) return true;
  for (const auto& [name, fallback] : defaults) {
    auto it = section.find(name);
    if (it != section.end() && *it != fallback) return true;
  }
  if (auto sections = section.find("sections"); sections != section.end() && sections->is_object())
    for (const auto& [name, value] : sections->items()) {
      if (!value.is_boolean()) continue;
      const bool fallback = name == "transcript" || name == "timestamps";
      if (value.get<bool>() != fallback) return true;
    }
  return false;
}

Json auto_export_action(const Json& old) {
  return Json{
      {"id", "action-auto-export"},
      {"name", "Auto-export"},
      {"enabled", bool_or(old, "enabled", false)},
      {"destination",
       {{"kind", "folder"},
        {"directory", text_or(old, "directory", nullptr)},
        {"filenameTemplate", nullptr},
        {"audio", bool_or(old, "audio", false)},
        {"renameOnTitleChange", bool_or(old, "renameOnTitleChange", false)}}},
      {"payload", {{"format", "document"}, {"templateId", text_or(old, "templateId", nullptr)}}}};
}

// The method as the current reader takes it: an older "PUT" or an unknown
// word would otherwise make the whole document unreadable.
std::string webhook_method(const Json& old) {
  Json method = text_or(old, "method", "put");
  std::string text = method.get<std::string>();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text == "post" ? "post" : "put";
}

Json webhook_action(const Json& old) {
  Json payload;
  auto format = old.find("contentFormat");
  if (format != old.end() && *format == "json") {
    Json sections = Json::object();
    if (auto it = old.find("sections"); it != old.end() && it->is_object())
      for (const auto& [name, value] : it->items())
        if (value.is_boolean()) sections[name] = value;
    payload = {{"format", "json"},
               {"sections", std::move(sections)},
               {"dateFormat", text_or(old, "dateFormat", "localized")}};
  } else {
    payload = {{"format", "document"}, {"templateId", text_or(old, "templateId", nullptr)}};
  }
  return Json{{"id", kMigratedWebhookActionId},
              {"name", "Webhook"},
              {"enabled", bool_or(old, "enabled", false)},
              {"destination",
               {{"kind", "webhook"},
                {"url", text_or(old, "url", nullptr)},
                {"method", webhook_method(old)},
                {"tlsVerification", bool_or(old, "tlsVerification", true)}}},
              {"payload", std::move(payload)}};
}

void delete_legacy(credentials::CredentialStore& store, std::string_view account) {
  if (auto removed = store.remove(kSecretService, account); !removed)
    log::warn(kTarget, "Legacy webhook credential delete for {} failed: {}", account,
              removed.error().message);
}

// Moves one older entry to its per-action entry. False when it could not be
// finished; the older entry then stays for the next attempt.
bool move_entry(credentials::CredentialStore& store, std::string_view legacy,
                const std::string& target) {
  auto existing = store.get(kSecretService, target);
  if (!existing) {
    log::warn(kTarget, "Webhook credential target probe for {} failed: {}", target,
              existing.error().message);
    return false;
  }
  if (*existing) {
    delete_legacy(store, legacy);
    return true;
  }
  auto value = store.get(kSecretService, legacy);
  if (!value) {
    log::warn(kTarget, "Legacy webhook credential read for {} failed: {}", legacy,
              value.error().message);
    return false;
  }
  if (!*value) return true;
  if (auto copied = store.set(kSecretService, target, **value); !copied) {
    log::warn(kTarget, "Webhook credential copy for {} failed: {}", target, copied.error().message);
    return false;
  }
  delete_legacy(store, legacy);
  return true;
}

} // namespace

PartMigration migrate_webhook_credentials(Json& document,
                                          credentials::CredentialStore& credentials) {
  if (!document.is_object() || document.contains("postMeetingActions")) return {};

  Json saved = Json::object();
  for (const char* key : {"autoExport", "webhook", "export"})
    if (auto it = document.find(key); it != document.end()) saved[key] = *it;

  Json actions = Json::array();
  if (auto it = document.find("autoExport");
      it != document.end() && it->is_object() &&
      carries_configuration(*it, "directory", {{"audio", false}, {"renameOnTitleChange", false}}))
    actions.push_back(auto_export_action(*it));

  const std::string auth_target = webhook_auth_account(kMigratedWebhookActionId);
  const std::string headers_target = webhook_headers_account(kMigratedWebhookActionId);
  bool probe_failed = false;
  bool found = false;
  for (const std::string& account :
       {std::string(kLegacyWebhookAuthAccount), std::string(kLegacyWebhookHeadersAccount),
        auth_target, headers_target}) {
    auto value = credentials.get(kSecretService, account);
    if (!value) {
      log::warn(kTarget, "Webhook credential probe for {} failed: {}", account,
                value.error().message);
      probe_failed = true;
      found = false;
      break;
    }
    found = found || value->has_value();
  }

  std::optional<Json> old_hook;
  if (auto it = document.find("webhook"); it != document.end() && it->is_object()) {
    if (found || carries_configuration(*it, "url",
                                       {{"method", "put"},
                                        {"contentFormat", "markdown"},
                                        {"dateFormat", "localized"},
                                        {"tlsVerification", true}}))
      old_hook = *it;
  } else if (found) {
    old_hook = Json::object();
  }

  bool moved = true;
  if (old_hook) {
    actions.push_back(webhook_action(*old_hook));
    moved = move_entry(credentials, kLegacyWebhookAuthAccount, auth_target) && moved;
    moved = move_entry(credentials, kLegacyWebhookHeadersAccount, headers_target) && moved;
  }

  document.erase("autoExport");
  document.erase("webhook");
  document["postMeetingActions"] = std::move(actions);

  if (!probe_failed && moved) return {MigrationResult::Migrated, Json()};
  log::warn(kTarget,
            "Post-meeting-actions migration ran degraded: the webhook's credentials couldn't be "
            "moved, so the legacy shape stays on disk and the migration will retry next boot");
  return {MigrationResult::Degraded, std::move(saved)};
}

} // namespace vorma::app::settings
