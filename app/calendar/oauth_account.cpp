#include "app/calendar/oauth_account.h"

namespace vorma::app::calendar {

std::string write_stored_bundle(const StoredBundle&) { return {}; }
Result<StoredBundle> read_stored_bundle(std::string_view) { return fail("not built yet"); }

std::string oauth_bundle_account(std::string_view kind_name, std::string_view connection_id) {
  return "vorma-oauth-" + std::string(kind_name) + "-" + std::string(connection_id);
}

OAuthAccount::OAuthAccount(std::shared_ptr<const auth::OAuthProviderConfig> config,
                           std::string connection_id,
                           std::shared_ptr<credentials::CredentialStore> store)
    : config_(std::move(config)), connection_id_(std::move(connection_id)),
      store_(std::move(store)) {}

std::optional<StoredBundle> OAuthAccount::cached() const {
  std::lock_guard lock(cache_mutex_);
  return cache_;
}

void OAuthAccount::cache(std::optional<StoredBundle> bundle) {
  std::lock_guard lock(cache_mutex_);
  cache_ = std::move(bundle);
}

Result<std::optional<StoredBundle>> load_oauth_bundle(const OAuthAccount&) {
  return fail("not built yet");
}
Status store_oauth_bundle(const OAuthAccount&, const StoredBundle&) { return fail("not built yet"); }
Status save_oauth_tokens(OAuthAccount&, const auth::OAuthTokens&, std::string_view) {
  return fail("not built yet");
}
Status delete_oauth_bundle(OAuthAccount&) { return fail("not built yet"); }
auth::OAuthTokens tokens_from_bundle(const StoredBundle&) { return {}; }
CalendarResult<std::string> calendar_access_token(OAuthAccount&) {
  return std::unexpected(CalendarError{"not built yet", CalendarErrorKind::Unexpected});
}
void purge_provider_tokens(OAuthAccount&) {}

} // namespace vorma::app::calendar
