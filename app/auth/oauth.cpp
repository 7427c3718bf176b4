#include "app/auth/oauth.h"

namespace vorma::app::auth {

PkceValues new_pkce_values() { return {}; }
std::string pkce_challenge(std::string_view) { return {}; }
std::string consent_url(const OAuthProviderConfig&, const std::string&, const PkceValues&) {
  return {};
}

OAuthResult<ConsentGrant> authorize_with_consent(const OAuthProviderConfig&, boost::asio::io_context&,
                                                 const OpenBrowser&, std::chrono::milliseconds) {
  return std::unexpected(OAuthError(oauth_error::BindFailed{"not built yet"}));
}

} // namespace vorma::app::auth
