// The provider-neutral sign-in: an authorization-code grant with PKCE (S256)
// and a loopback redirect, the browser opened on the consent page, up to five
// minutes' wait for the redirect, then the code exchange.
//
//   auto grant = authorize_with_consent(config, io, [&](const std::string& url) {
//     return opener->open_url(url);
//   });
//   if (!grant) return oauth_error_text(grant.error());
//   ... store the tokens, then grant->done.succeed(); grant->server_stop = {};
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

#include "app/auth/oauth_callback.h"
#include "app/auth/oauth_types.h"
#include "vorma-core/error.h"

namespace vorma::app::auth {

struct ConsentGrant {
  OAuthTokens tokens;
  PageResponder done;     // answer it once the connection is stored
  ServerStop server_stop; // drop it to stop the loopback server
};

// Opens the consent address in the user's browser.
using OpenBrowser = std::function<Status(const std::string& url)>;

inline constexpr std::chrono::seconds kConsentTimeout{300};

// The PKCE values of one attempt: 43 base64url characters each.
struct PkceValues {
  std::string verifier;
  std::string challenge; // base64url(SHA-256(verifier))
  std::string state;
};
// Fresh values from the system's random source. Without one it throws
// std::runtime_error("OS CSPRNG unavailable"): an internal fault that ends
// the attempt (the blocking pool turns it into the command's error), never a
// sign-in that goes on with guessable values.
PkceValues new_pkce_values();
// The challenge of `verifier`.
std::string pkce_challenge(std::string_view verifier);

// The consent address: client_id, redirect_uri, response_type, scope,
// code_challenge, code_challenge_method, state, then the extra parameters.
std::string consent_url(const OAuthProviderConfig& config, const std::string& redirect_uri,
                        const PkceValues& pkce);

// The authorization-code exchange: grant_type, code, redirect_uri,
// client_id, code_verifier, then client_secret when the provider has one.
FormPairs authorization_code_form(const OAuthProviderConfig& config, const std::string& code,
                                  const std::string& redirect_uri, const std::string& verifier);

// The whole sign-in; the loopback server runs on `io`. Blocks the calling
// thread while it waits (callers run it on the blocking pool, never on a
// thread that runs `io`). A stop requested on `stop` ends the wait for the
// browser within a fraction of a second as `ConsentCancelled`; a stop
// requested before the call fails it before the browser opens. Throws as
// `new_pkce_values` does.
OAuthResult<ConsentGrant> authorize_with_consent(
    const OAuthProviderConfig& config, boost::asio::io_context& io, const OpenBrowser& open_browser,
    std::chrono::milliseconds timeout = kConsentTimeout, std::stop_token stop = {});

} // namespace vorma::app::auth
