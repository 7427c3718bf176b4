/*
 * Turns each kind of sign-in failure into one line of text, adding the detail the error carries
 * where there is one. `std::visit` picks the overload by the alternative held.
 */
#include <fmt/core.h>

#include "app/auth/oauth_types.h"

namespace vorma::app::auth {

namespace {

// There is no catch-all overload, so a new alternative in `OAuthError` does not compile until it
// has a text here. The tests compare several of these texts word for word.
struct ErrorText {
  std::string operator()(const oauth_error::BindFailed& e) const {
    return fmt::format("Failed to bind loopback redirect server: {}", e.detail);
  }
  std::string operator()(const oauth_error::BrowserOpenFailed& e) const {
    return fmt::format("Failed to open browser for consent: {}", e.detail);
  }
  std::string operator()(const oauth_error::ConsentTimeout&) const {
    return "User did not complete OAuth consent within timeout";
  }
  std::string operator()(const oauth_error::ConsentDenied& e) const {
    return fmt::format("Consent denied: {}", e.detail);
  }
  std::string operator()(const oauth_error::StateMismatch&) const {
    return "OAuth state mismatch \u2014 possible CSRF or stray callback";
  }
  std::string operator()(const oauth_error::Network& e) const {
    return fmt::format("Network error during token exchange: {}", e.detail);
  }
  std::string operator()(const oauth_error::TokenEndpoint& e) const {
    // With error `invalid_grant` and description `Malformed auth code.` this gives `Token exchange
    // failed: invalid_grant (Malformed auth code.)`.
    return fmt::format("Token exchange failed: {} ({})", e.error, e.description);
  }
  std::string operator()(const oauth_error::InvalidResponse& e) const {
    return fmt::format("Invalid token response: {}", e.detail);
  }
  std::string operator()(const oauth_error::ConsentCancelled&) const {
    return "OAuth consent cancelled: vorma is quitting";
  }
};

} // namespace

std::string oauth_error_text(const OAuthError& error) { return std::visit(ErrorText{}, error); }

} // namespace vorma::app::auth
