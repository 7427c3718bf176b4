// A connection's OAuth tokens: the bundle kept in the credential store under
// service "vorma-oauth", account "vorma-oauth-{kind}-{connection id}", the
// per-connection handle every provider holds with its in-memory copy, and the
// one reader that hands out a fresh access token (refreshing at most once).
//
//   OAuthAccount account(config, connection_id, store);
//   VORMA_TRY(save_oauth_tokens(account, grant.tokens, identity.account_id));
//   CalendarResult<std::string> token = calendar_access_token(account);
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/auth/oauth_types.h"
#include "app/calendar/provider.h"
#include "vorma-core/error.h"

namespace vorma::credentials {
class CredentialStore;
}

namespace vorma::app::calendar {

inline constexpr std::string_view kOAuthService = "vorma-oauth";

// The stored token set; written as one compact JSON object with all five
// keys in this order, absent values as null.
struct StoredBundle {
  std::string access;
  std::optional<std::string> refresh;
  double expires_at = 0;
  std::optional<std::string> scope;
  std::optional<std::string> account_id;
  bool operator==(const StoredBundle&) const = default;
};

// {"access":..,"refresh":..,"expires_at":..,"scope":..,"account_id":..}
std::string write_stored_bundle(const StoredBundle& bundle);
// The strict reader: "Failed to parse OAuth bundle: {}" on a bad text.
Result<StoredBundle> read_stored_bundle(std::string_view text);

// "vorma-oauth-{kind}-{connection id}".
std::string oauth_bundle_account(std::string_view kind_name, std::string_view connection_id);

class OAuthAccount {
public:
  OAuthAccount(std::shared_ptr<const auth::OAuthProviderConfig> config, std::string connection_id,
               std::shared_ptr<credentials::CredentialStore> store);

  const auth::OAuthProviderConfig& config() const { return *config_; }
  const std::string& kind_name() const { return config_->name; }
  const std::string& connection_id() const { return connection_id_; }
  credentials::CredentialStore& store() const { return *store_; }
  // The credential-store account of this handle's bundle.
  std::string bundle_account() const { return oauth_bundle_account(kind_name(), connection_id_); }

  // A copy of the in-memory bundle.
  std::optional<StoredBundle> cached() const;
  // Replaces (or, with none, clears) the in-memory bundle.
  void cache(std::optional<StoredBundle> bundle);

private:
  std::shared_ptr<const auth::OAuthProviderConfig> config_;
  std::string connection_id_;
  std::shared_ptr<credentials::CredentialStore> store_;
  mutable std::mutex cache_mutex_; // held only while a bundle is copied in or out
  std::optional<StoredBundle> cache_;
};

// The store operations below block until the credential store answers: they
// run on the blocking pool (provider operations and commands' blocking
// bodies), never on a runtime worker.

// The stored bundle; none when the entry does not exist. Errors: "OAuth
// bundle read failed: {}", "Failed to parse OAuth bundle: {}". Leaves the cache.
Result<std::optional<StoredBundle>> load_oauth_bundle(const OAuthAccount& account);
// Writes the entry ("OAuth bundle write failed: {}"); leaves the cache. A
// bundle that could not be read back (a non-finite `expires_at`, text that
// is not UTF-8) is refused: "Failed to serialise OAuth bundle: {}".
Status store_oauth_bundle(const OAuthAccount& account, const StoredBundle& bundle);
// A bundle of `tokens` with `account_id`, stored and then cached.
Status save_oauth_tokens(OAuthAccount& account, const auth::OAuthTokens& tokens,
                         std::string_view account_id);
// Deletes the entry ("OAuth bundle delete failed: {}"), then empties the
// cache; a missing entry counts as deleted.
Status delete_oauth_bundle(OAuthAccount& account);
// The bundle as tokens (no ID token).
auth::OAuthTokens tokens_from_bundle(const StoredBundle& bundle);

// A valid access token: the cached (or stored) bundle's while the clock is
// before `expires_at`, else one refresh, stored and cached before it is
// handed out. Missing bundle: connectionRevoked "no tokens stored for this
// {kind} connection"; read failure: unexpected "token load failed: {}".
// Blocks on the credential store and the token endpoint: run it on the
// blocking pool.
CalendarResult<std::string> calendar_access_token(OAuthAccount& account);

namespace internal {
// What a token hand-out reaches outside the account: the wall clock and the
// token endpoint. The public overload uses `now_seconds` and
// `auth::request_oauth_token`; tests pass their own.
struct TokenSource {
  std::function<double()> now;
  std::function<auth::OAuthResult<auth::OAuthTokens>(std::string_view token_url,
                                                     const auth::FormPairs& form)>
      request_token;
};
CalendarResult<std::string> calendar_access_token(OAuthAccount& account, const TokenSource& source);
} // namespace internal

// The provider's `forget_credentials`: deletes the bundle; a failure is
// logged as "{kind} [{id}]: token purge: {error}" and nothing more.
void purge_provider_tokens(OAuthAccount& account);

} // namespace vorma::app::calendar
