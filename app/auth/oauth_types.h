// The provider-neutral OAuth client's records: one provider's client settings,
// the tokens a token endpoint grants, and the client's eight failures with
// their fixed texts. Tokens, codes, verifiers and client secrets never appear
// in an error text or a log line.
//
//   std::expected<OAuthTokens, OAuthError> granted = request_oauth_token(url, form);
//   if (!granted) log::warn(kTarget, "{}", oauth_error_text(granted.error()));
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/http/form_encoding.h"

namespace vorma::app::auth {

// Ordered key and value pairs: a form body or query, encoded in this order.
using FormPairs = http::FormPairs;

// One provider kind's OAuth client, built once per process and shared.
struct OAuthProviderConfig {
  std::string name; // "google" or "microsoft"
  std::string authorize_url;
  std::string token_url;
  std::string client_id; // a build-time setting; empty when this build has none
  std::vector<std::string> scopes;
  FormPairs extra_auth_params;              // appended to the consent URL, in order
  std::optional<std::string> client_secret; // Google's (public, as in any installed app)
  bool scope_on_refresh = false;            // the refresh form carries the scopes (Microsoft)
};

// A token endpoint's grant.
struct OAuthTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> scope;
  std::optional<std::string> id_token;
  double expires_at = 0; // seconds since the Unix epoch; 60 s before the provider's expiry
  bool operator==(const OAuthTokens&) const = default;
};

namespace oauth_error {
struct BindFailed {
  std::string detail;
};
struct BrowserOpenFailed {
  std::string detail;
};
struct ConsentTimeout {};
struct ConsentDenied {
  std::string detail;
};
struct StateMismatch {};
struct Network {
  std::string detail;
};
struct TokenEndpoint {
  std::string error;
  std::string description;
};
struct InvalidResponse {
  std::string detail;
};
// The sign-in was called off before the browser came back (the program quits).
struct ConsentCancelled {};
} // namespace oauth_error

// The variants in their fixed order; callers branch on them.
using OAuthError =
    std::variant<oauth_error::BindFailed, oauth_error::BrowserOpenFailed,
                 oauth_error::ConsentTimeout, oauth_error::ConsentDenied,
                 oauth_error::StateMismatch, oauth_error::Network, oauth_error::TokenEndpoint,
                 oauth_error::InvalidResponse, oauth_error::ConsentCancelled>;

// "Failed to bind loopback redirect server: {}", ..., "Token exchange failed: {} ({})",
// "Invalid token response: {}", "OAuth consent cancelled: vorma is quitting".
std::string oauth_error_text(const OAuthError& error);

template <class T> using OAuthResult = std::expected<T, OAuthError>;

} // namespace vorma::app::auth
