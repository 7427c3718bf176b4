#include "app/auth/token_endpoint.h"

#include <algorithm>
#include <chrono>

#include <fmt/core.h>

#include "app/auth/internal/json_members.h"
#include "app/http/http_client.h"
#include "vorma-core/clock.h"
#include "vorma-core/strict_json.h"

namespace vorma::app::auth {

namespace {

constexpr std::chrono::seconds kTokenRequestTimeout{15};
constexpr double kDefaultLifetimeSeconds = 3600;
// A token counts as expired this long before the provider's own expiry, so
// that one taken from the bundle is still good when the request arrives.
constexpr double kExpiryMarginSeconds = 60;

using internal::optional_text_member;

Result<Json> parse_object(std::string_view body) {
  auto value = parse_strict_json(body);
  if (!value) return fail(internal::without_echoed_input(std::move(value.error().message)));
  if (!value->is_object()) return fail("expected a JSON object");
  return value;
}

// The grant of a 2xx answer. Errors name what is wrong, never a value.
Result<OAuthTokens> parse_grant(std::string_view body) {
  VORMA_ASSIGN_OR_RETURN(const Json grant, parse_object(body));
  VORMA_ASSIGN_OR_RETURN(auto access_token, optional_text_member(grant, "access_token"));
  if (!access_token) return fail("missing field `access_token`");

  double lifetime = kDefaultLifetimeSeconds;
  if (const auto expires_in = grant.find("expires_in");
      expires_in != grant.end() && !expires_in->is_null()) {
    if (!expires_in->is_number()) return fail("invalid type of `expires_in`: expected a number");
    lifetime = expires_in->get<double>();
  }

  OAuthTokens tokens;
  tokens.access_token = std::move(*access_token);
  VORMA_ASSIGN_OR_RETURN(tokens.refresh_token, optional_text_member(grant, "refresh_token"));
  VORMA_ASSIGN_OR_RETURN(tokens.id_token, optional_text_member(grant, "id_token"));
  VORMA_ASSIGN_OR_RETURN(tokens.scope, optional_text_member(grant, "scope"));
  tokens.expires_at = std::max(0.0, now_seconds()) + lifetime - kExpiryMarginSeconds;
  return tokens;
}

// The endpoint's own error of any other answer, when it sent one.
std::optional<oauth_error::TokenEndpoint> parse_endpoint_error(std::string_view body) {
  auto answer = parse_object(body);
  if (!answer) return std::nullopt;
  auto error = optional_text_member(*answer, "error");
  auto description = optional_text_member(*answer, "error_description");
  if (!error || !*error || !description) return std::nullopt;
  return oauth_error::TokenEndpoint{std::move(**error), description->value_or("")};
}

} // namespace

OAuthResult<OAuthTokens> request_oauth_token(std::string_view token_url, const FormPairs& form) {
  // The form carries a code, verifier, refresh token or client secret: never
  // send it in the clear beyond this machine.
  if (auto secure = http::require_secure_url(token_url); !secure)
    return std::unexpected(OAuthError(oauth_error::Network{secure.error().message}));

  auto client = http::HttpClient::create({.timeout = kTokenRequestTimeout});
  if (!client) return std::unexpected(OAuthError(oauth_error::Network{client.error().message}));

  auto answer = client->send({
      .method = "POST",
      .url = std::string(token_url),
      .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
      .body = http::encode_form(form),
  });
  if (!answer) return std::unexpected(OAuthError(oauth_error::Network{answer.error().message}));

  if (answer->status >= 200 && answer->status <= 299) {
    auto tokens = parse_grant(answer->body);
    if (!tokens)
      return std::unexpected(OAuthError(oauth_error::InvalidResponse{tokens.error().message}));
    return std::move(*tokens);
  }
  if (auto endpoint_error = parse_endpoint_error(answer->body))
    return std::unexpected(OAuthError(std::move(*endpoint_error)));
  return std::unexpected(OAuthError(
      oauth_error::TokenEndpoint{fmt::format("http_{}", answer->status), std::move(answer->body)}));
}

} // namespace vorma::app::auth
