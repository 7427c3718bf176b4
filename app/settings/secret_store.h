// The application's secrets in the operating system's credential store: the
// language-model API key of each profile and the credentials of each web-hook
// action, under the service and account names the program has always used.
// None of them is ever written to settings.json, a log line or an event.
//
//   SecretStore secrets(credentials::make_secret_service_store());
//   if (auto key = secrets.read_llm_api_key(profile.id)) ...
//   (void)secrets.delete_webhook_credentials(action.id);
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::credentials {
class CredentialStore;
}

namespace vorma::app::settings {

// Every entry of the application lives under this service.
inline constexpr std::string_view kSecretService = "Vorma";

// Per-action web-hook entries: the Authorization header value and the custom
// headers (compact JSON), each followed by the action's id.
inline constexpr std::string_view kWebhookAuthPrefix = "vorma-webhook-auth-";
inline constexpr std::string_view kWebhookHeadersPrefix = "vorma-webhook-headers-";
// The single web hook's entries from before post-meeting actions existed;
// only the migration reads them, and it and the reset delete them.
inline constexpr std::string_view kLegacyWebhookAuthAccount = "vorma-webhook-auth";
inline constexpr std::string_view kLegacyWebhookHeadersAccount = "vorma-webhook-headers";
// The one language-model key of the layout before profiles; the migration
// moves it to the profile it creates.
inline constexpr std::string_view kLegacyLlmKeyAccount = "vorma-llm";

// How a failure of the credential store itself begins when an API key is
// written or deleted (the keyring is missing, locked or not answering).
inline constexpr std::string_view kCredentialWriteFailed = "Credential write error: ";
inline constexpr std::string_view kCredentialDeleteFailed = "Credential delete error: ";

// Whether `error` is the credential store failing to write or delete a key.
bool is_keyring_failure(std::string_view error);

// What the user reads, before the store's own words, when the keyring that
// keeps API keys cannot be reached.
inline constexpr std::string_view kApiKeyKeyringUnreachableText =
    "This computer's keyring, which keeps API keys, can't be reached, so the key wasn't "
    "changed. Make sure the keyring is running and unlocked, then try again.";

// What the user reads when that keyring cannot be read to tell whether a key
// is stored: the same words, for a key not yet changed.
inline constexpr std::string_view kApiKeyKeyringUnreadableText =
    "This computer's keyring, which keeps API keys, can't be reached. Make sure the keyring is "
    "running and unlocked, then try again.";

std::string webhook_auth_account(std::string_view action_id);
std::string webhook_headers_account(std::string_view action_id);

class SecretStore {
public:
  explicit SecretStore(std::shared_ptr<credentials::CredentialStore> store);

  // The credential store itself, for entries of other services (calendar
  // accounts, the sync device, the relay link).
  credentials::CredentialStore& credentials() const { return *store_; }
  const std::shared_ptr<credentials::CredentialStore>& shared_credentials() const { return store_; }

  // The profile's key; nothing when none is stored or the store cannot be
  // read. A failed read is logged as a warning that never holds the key, once
  // per profile until one of its reads succeeds again.
  std::optional<std::string> read_llm_api_key(std::string_view profile_id) const;
  // Whether the profile has a key; a store that cannot be read fails with
  // kApiKeyKeyringUnreadableText (and is logged as a failed read is).
  Result<bool> has_llm_api_key(std::string_view profile_id) const;
  // Stores the key; an empty key deletes the entry. Errors: "Credential write
  // error: {}" or "Credential delete error: {}".
  Status write_llm_api_key(std::string_view profile_id, std::string_view key) const;

  // Deletes both entries of a web-hook action, attempting both; failures come
  // back as "Credential delete error: {account}: {cause}[; ...]".
  Status delete_webhook_credentials(std::string_view action_id) const;
  // Deletes the two entries of the older single web hook; failures are logged
  // as warnings.
  void delete_legacy_webhook_credentials() const;

private:
  // The stored key, or the store's failure, logged once per profile.
  Result<std::optional<std::string>> lookup_logged(std::string_view profile_id) const;

  std::shared_ptr<credentials::CredentialStore> store_;
  // Profiles whose failed key read is logged: a store out of reach would
  // otherwise add a warning to every request of the profile.
  mutable std::mutex warned_mutex_;
  mutable std::set<std::string, std::less<>> warned_profiles_;
};

} // namespace vorma::app::settings
