/*
 * Reads, writes and deletes the program's secrets through the CredentialStore it is given, under
 * accounts built from a fixed prefix and an id. Both key readers go through lookup_logged, which
 * keeps a mutex-guarded set of profiles already warned about. Write and delete failures become
 * text with fixed beginnings, which is_keyring_failure later recognises.
 */
#include "app/settings/secret_store.h"

#include <vector>

#include <fmt/core.h>

#include "app/settings/llm_defaults.h"
#include "platform/credentials/credentials.h"
#include "vorma-core/log.h"

namespace vorma::app::settings {

namespace {
constexpr std::string_view kTarget = "vorma_app::settings::secrets";
}

std::string webhook_auth_account(std::string_view action_id) {
  return std::string(kWebhookAuthPrefix) + std::string(action_id);
}

std::string webhook_headers_account(std::string_view action_id) {
  return std::string(kWebhookHeadersPrefix) + std::string(action_id);
}

SecretStore::SecretStore(std::shared_ptr<credentials::CredentialStore> store)
    : store_(std::move(store)) {}

Result<std::optional<std::string>> SecretStore::lookup_logged(std::string_view profile_id) const {
  // Read before the lock is taken, so a slow keyring does not hold up other profiles. The mutex
  // guards the warned set alone.
  auto read = lookup_llm_api_key(*store_, profile_id);
  std::lock_guard lock(warned_mutex_);
  if (read) {
    // A success ends the silence: the results fail, fail, success, fail log two warnings, for the
    // first and the last failure.
    if (auto warned = warned_profiles_.find(profile_id); warned != warned_profiles_.end())
      warned_profiles_.erase(warned);
    return read;
  }
  if (warned_profiles_.emplace(profile_id).second)
    log::warn(kTarget, "Credential store read failed for profile {}: {}", profile_id,
              read.error().message);
  return read;
}

std::optional<std::string> SecretStore::read_llm_api_key(std::string_view profile_id) const {
  auto read = lookup_logged(profile_id);
  return read ? std::move(*read) : std::nullopt;
}

Result<bool> SecretStore::has_llm_api_key(std::string_view profile_id) const {
  const auto read = lookup_logged(profile_id);
  if (!read) return fail(std::string(kApiKeyKeyringUnreadableText));
  return read->has_value();
}

// Works on the beginning of the text alone, so rewording either constant changes both sides
// together. An error from delete_webhook_credentials matches too, as it starts with the same
// words.
bool is_keyring_failure(std::string_view error) {
  return error.starts_with(kCredentialWriteFailed) || error.starts_with(kCredentialDeleteFailed);
}

Status SecretStore::write_llm_api_key(std::string_view profile_id, std::string_view key) const {
  const std::string account = llm_api_key_account(profile_id);
  if (key.empty()) {
    if (auto removed = store_->remove(kSecretService, account); !removed)
      return fail("{}{}", kCredentialDeleteFailed, removed.error().message);
    return {};
  }
  if (auto stored = store_->set(kSecretService, account, key); !stored)
    return fail("{}{}", kCredentialWriteFailed, stored.error().message);
  return {};
}

Status SecretStore::delete_webhook_credentials(std::string_view action_id) const {
  std::vector<std::string> failures;
  // The failure is stored instead of returned, so the second entry is still tried after the first
  // one fails.
  for (const std::string& account :
       {webhook_auth_account(action_id), webhook_headers_account(action_id)}) {
    if (auto removed = store_->remove(kSecretService, account); !removed)
      failures.push_back(fmt::format("{}: {}", account, removed.error().message));
  }
  if (failures.empty()) return {};
  std::string joined;
  for (const auto& failure : failures) {
    // Two failures read "vorma-webhook-auth-h: X; vorma-webhook-headers-h: Y".
    if (!joined.empty()) joined += "; ";
    joined += failure;
  }
  return fail("Credential delete error: {}", joined);
}

void SecretStore::delete_legacy_webhook_credentials() const {
  for (std::string_view account : {kLegacyWebhookAuthAccount, kLegacyWebhookHeadersAccount}) {
    if (auto removed = store_->remove(kSecretService, account); !removed)
      log::warn(kTarget, "Legacy webhook credential delete for {} failed: {}", account,
                removed.error().message);
  }
}

} // namespace vorma::app::settings
