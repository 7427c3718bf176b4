#include "app/auth/token_endpoint.h"

namespace vorma::app::auth {

OAuthResult<OAuthTokens> request_oauth_token(std::string_view, const FormPairs&) {
  return std::unexpected(OAuthError(oauth_error::Network{"not built yet"}));
}

} // namespace vorma::app::auth
