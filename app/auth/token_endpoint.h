// The token endpoint client: one form POST, the JSON grant or the endpoint's
// error read back. Used for the authorization-code exchange and for refreshes.
//
//   auto tokens = request_oauth_token(config.token_url,
//                                     {{"grant_type", "refresh_token"}, {"refresh_token", r},
//                                     ...});
#pragma once

#include <string_view>

#include "app/auth/oauth_types.h"

namespace vorma::app::auth {

// Posts `form` (application/x-www-form-urlencoded, in order) to `token_url`
// with a 15-second limit on the whole exchange. A 2xx answer is read as the
// grant (`expires_at` = now + `expires_in` (3600 when absent) - 60); any
// other as the endpoint's error, or "http_{status}" with the body. A
// `token_url` that is neither https nor http on the loopback is refused
// unsent (`Network`): the form carries secrets.
OAuthResult<OAuthTokens> request_oauth_token(std::string_view token_url, const FormPairs& form);

} // namespace vorma::app::auth
