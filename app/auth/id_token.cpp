/*
 * Reads who signed in from an ID token in two steps: the token's payload becomes claims, and a
 * provider's rule turns the claims into an account identity. A token that cannot be read becomes
 * empty claims, so the two rules here see no `sub` and give none, and the caller learns no cause.
 * The functions share no state.
 */
#include "app/auth/id_token.h"

#include <string_view>

#include "app/auth/internal/json_members.h"
#include "vorma-core/base64.h"
#include "vorma-core/strict_json.h"

namespace vorma::app::auth {

namespace {

// The JWS payload: the second "."-separated piece, if there is one.
std::optional<std::string_view> payload_piece(std::string_view token) {
  const std::size_t first_dot = token.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  const std::string_view rest = token.substr(first_dot + 1);
  // Without a second dot, find gives npos and substr takes all that is left: "h.p" and "h.p.s"
  // both give "p".
  return rest.substr(0, rest.find('.'));
}

std::optional<calendar::IdTokenClaims> parse_claims(std::string_view token) {
  const auto piece = payload_piece(token);
  if (!piece) return std::nullopt;
  const auto bytes = base64url_decode(*piece);
  if (!bytes) return std::nullopt;
  const auto payload = parse_strict_json(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!payload || !payload->is_object()) return std::nullopt;

  auto sub = internal::optional_text_member(*payload, "sub");
  auto email = internal::optional_text_member(*payload, "email");
  auto preferred_username = internal::optional_text_member(*payload, "preferred_username");
  // These test the Result, not the text: an absent claim passes as a success holding none, while
  // one claim of the wrong type discards all three.
  if (!sub || !email || !preferred_username) return std::nullopt;
  return calendar::IdTokenClaims{std::move(*sub), std::move(*email),
                                 std::move(*preferred_username)};
}

} // namespace

calendar::IdTokenClaims read_id_token_claims(const OAuthTokens& tokens) {
  if (!tokens.id_token) return {};
  return parse_claims(*tokens.id_token).value_or(calendar::IdTokenClaims{});
}

std::optional<calendar::AccountIdentity> decode_id_token(const OAuthTokens& tokens,
                                                         const AccountIdentityRule& rule) {
  // The rule runs even without an ID token, so it must cope with empty claims.
  return rule(read_id_token_claims(tokens));
}

std::optional<calendar::AccountIdentity>
google_account_identity(const calendar::IdTokenClaims& claims) {
  if (!claims.sub) return std::nullopt;
  // The e-mail is both label and address, so without it the identity has an id alone.
  return calendar::AccountIdentity{*claims.sub, claims.email, claims.email};
}

std::optional<calendar::AccountIdentity>
microsoft_account_identity(const calendar::IdTokenClaims& claims) {
  if (!claims.sub) return std::nullopt;
  // Personal accounts may send no e-mail claim; the sign-in name still tells
  // the user which account this is.
  return calendar::AccountIdentity{
      *claims.sub, claims.email ? claims.email : claims.preferred_username, claims.email};
}

} // namespace vorma::app::auth
