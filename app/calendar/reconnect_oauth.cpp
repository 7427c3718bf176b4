#include "app/calendar/reconnect_oauth.h"

namespace vorma::app::calendar {

std::string reconnect_mismatch_message(const std::optional<std::string>&) { return {}; }
SignInOutcome reconnect_with_grant_check(std::string_view, const ProviderKind&,
                                         const auth::OAuthProviderConfig&, const auth::OAuthTokens&,
                                         const AccountIdentity&, ProviderRegistry&,
                                         database::DbPool&, AppHandle&) {
  return sign_in::ConnectionGone{};
}
CommandResult calendar_reconnect_oauth_command(CommandContext&) { return fail("not built yet"); }

} // namespace vorma::app::calendar
