#include "app/calendar/oauth_consent.h"

namespace vorma::app::calendar {

Result<auth::ConsentGrant> run_oauth_consent(ProviderRegistry&, AppHandle&, const ProviderKind&,
                                             const auth::OAuthProviderConfig&) {
  return fail("not built yet");
}
Result<std::string> finish_oauth_sign_in(SignInOutcome, ProviderRegistry&, AppHandle&,
                                         auth::ConsentGrant) {
  return fail("not built yet");
}
void bind_account_email_to_user(database::DbPool&, std::string_view) {}

} // namespace vorma::app::calendar
