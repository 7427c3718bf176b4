#include "app/auth/oauth_types.h"

namespace vorma::app::auth {

std::string oauth_error_text(const OAuthError&) { return "OAuth is not built yet"; }

} // namespace vorma::app::auth
