// The signed-in account, read from the ID token's payload. The token's
// signature is not checked: it came straight from the token endpoint over TLS.
//
//   auto identity = decode_id_token(tokens, kind.account_identity);
#pragma once

#include <functional>
#include <optional>

#include "app/auth/oauth_types.h"
#include "app/calendar/provider.h"

namespace vorma::app::auth {

using AccountIdentityRule =
    std::function<std::optional<calendar::AccountIdentity>(const calendar::IdTokenClaims&)>;

// The claims of the JWS payload (second "."-separated piece, strict
// base64url without padding, a JSON object whose three claims are strings or
// null; any repeated member makes it unreadable). Every failure gives empty
// claims, silently.
calendar::IdTokenClaims read_id_token_claims(const OAuthTokens& tokens);

// `rule` applied to the claims of `tokens`' ID token.
std::optional<calendar::AccountIdentity> decode_id_token(const OAuthTokens& tokens,
                                                         const AccountIdentityRule& rule);

// Google: the id is `sub`, label and e-mail are `email`. Microsoft: the id is
// `sub`, the e-mail `email`, the label `email` else `preferred_username`.
// Both give none without `sub`.
std::optional<calendar::AccountIdentity> google_account_identity(const calendar::IdTokenClaims& claims);
std::optional<calendar::AccountIdentity> microsoft_account_identity(const calendar::IdTokenClaims& claims);

} // namespace vorma::app::auth
