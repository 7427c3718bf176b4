#include "app/auth/id_token.h"

namespace vorma::app::auth {

calendar::IdTokenClaims read_id_token_claims(const OAuthTokens&) { return {}; }

std::optional<calendar::AccountIdentity> decode_id_token(const OAuthTokens& tokens,
                                                         const AccountIdentityRule& rule) {
  return rule(read_id_token_claims(tokens));
}

std::optional<calendar::AccountIdentity> google_account_identity(const calendar::IdTokenClaims&) {
  return std::nullopt;
}

std::optional<calendar::AccountIdentity> microsoft_account_identity(const calendar::IdTokenClaims&) {
  return std::nullopt;
}

} // namespace vorma::app::auth
