/*
 * Runs one browser sign-in from start to finish on the calling thread. authorize_with_consent
 * makes fresh PKCE values, starts the loopback server with the state, opens the consent URL, waits
 * for the callback's message and trades the code for tokens. The order matters: the port is known
 * only once the server runs, and the server must listen before the browser can be sent back to it.
 * The challenge and the state travel in the consent URL, the verifier only in the exchange. What
 * is left to answer or stop passes to the caller in the grant.
 */
#include "app/auth/oauth.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <stdexcept>
#include <utility>

#include <fmt/core.h>

#include "app/auth/token_endpoint.h"
#include "app/text/sha256.h"
#include "vorma-core/base64.h"
#include "vorma-core/log.h"
#include "vorma-core/random.h"

namespace vorma::app::auth {

namespace {

constexpr std::string_view kTarget = "vorma_app::auth::oauth";

// 32 bytes from the kernel's CSPRNG, as RFC 7636 recommends for a verifier.
std::array<std::uint8_t, 32> random_bytes() {
  std::array<std::uint8_t, 32> bytes{};
  if (!fill_random_bytes(bytes)) {
    // A guessable verifier or state would let another program finish the
    // sign-in: this attempt cannot go on.
    log::error(kTarget, "OAuth: OS CSPRNG unavailable");
    throw std::runtime_error("OS CSPRNG unavailable");
  }
  return bytes;
}

// The scope parameter is one string with spaces between the names: {"a", "b"} gives "a b", which
// is form-encoded later.
std::string join_scopes(const std::vector<std::string>& scopes) {
  std::string joined;
  for (const auto& scope : scopes) {
    if (!joined.empty()) joined += ' ';
    joined += scope;
  }
  return joined;
}

// The first /callback's message; none when the server ended without one.
std::optional<CallbackMsg> receive(std::future<CallbackMsg>& outcome) {
  try {
    // get throws when the promise was destroyed without a value, as OutcomeSlot::close does. It
    // uses up the future, so it may be called once.
    return outcome.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

} // namespace

PkceValues new_pkce_values() {
  PkceValues values;
  values.verifier = base64url_encode(random_bytes());
  values.challenge = pkce_challenge(values.verifier);
  // A second draw, so that the state, which is visible in the consent URL, tells nothing about the
  // verifier.
  values.state = base64url_encode(random_bytes());
  return values;
}

// The hash covers the verifier's text, the 43 characters that are later sent, not the 32 bytes
// behind them.
std::string pkce_challenge(std::string_view verifier) { return base64url_encode(sha256(verifier)); }

std::string consent_url(const OAuthProviderConfig& config, const std::string& redirect_uri,
                        const PkceValues& pkce) {
  FormPairs query = {
      {"client_id", config.client_id},
      {"redirect_uri", redirect_uri},
      {"response_type", "code"},
      {"scope", join_scopes(config.scopes)},
      {"code_challenge", pkce.challenge},
      {"code_challenge_method", "S256"},
      {"state", pkce.state},
  };
  query.insert(query.end(), config.extra_auth_params.begin(), config.extra_auth_params.end());
  return config.authorize_url + "?" + http::encode_form(query);
}

FormPairs authorization_code_form(const OAuthProviderConfig& config, const std::string& code,
                                  const std::string& redirect_uri, const std::string& verifier) {
  // redirect_uri must be the same text as in the consent URL, since the provider compares the two.
  FormPairs form = {
      {"grant_type", "authorization_code"}, {"code", code},
      {"redirect_uri", redirect_uri},       {"client_id", config.client_id},
      {"code_verifier", verifier},
  };
  if (config.client_secret) form.emplace_back("client_secret", *config.client_secret);
  return form;
}

namespace {

// How often a wait for the browser looks at its stop token: the callback's
// future cannot wake on a stop, so the wait runs in slices this long.
constexpr auto kStopCheck = std::chrono::milliseconds(100);

enum class Waited { Ready, TimedOut, Stopped };

// Waits in slices until a message, a stop or the deadline: a timeout of 250 ms gives slices of
// about 100, 100 and 50 ms, then a last look. Each round checks the stop first, so a stop wins
// over a message not yet seen.
Waited wait_for_callback(const std::future<CallbackMsg>& outcome, std::chrono::milliseconds timeout,
                         const std::stop_token& stop) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (stop.stop_requested()) return Waited::Stopped;
    const auto left = deadline - std::chrono::steady_clock::now();
    // At the deadline the future is still polled once, so a message that is already there counts
    // even with a timeout of zero.
    if (left <= std::chrono::steady_clock::duration::zero())
      return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready
                 ? Waited::Ready
                 : Waited::TimedOut;
    if (outcome.wait_for(std::min<std::chrono::steady_clock::duration>(left, kStopCheck)) ==
        std::future_status::ready)
      return Waited::Ready;
  }
}

} // namespace

OAuthResult<ConsentGrant> authorize_with_consent(const OAuthProviderConfig& config,
                                                 boost::asio::io_context& io,
                                                 const OpenBrowser& open_browser,
                                                 std::chrono::milliseconds timeout,
                                                 std::stop_token stop) {
  if (stop.stop_requested()) return std::unexpected(OAuthError(oauth_error::ConsentCancelled{}));
  const PkceValues pkce = new_pkce_values();

  // Every return below drops `server`, and with it the listener, unless the
  // grant takes its stop handle.
  auto server = start_callback_server(io, pkce.state);
  if (!server) return std::unexpected(OAuthError(oauth_error::BindFailed{server.error().message}));
  const std::string redirect_uri = fmt::format("http://127.0.0.1:{}/callback", server->port);
  log::info(kTarget, "OAuth [{}]: loopback redirect server listening on {}", config.name,
            redirect_uri);

  const std::string url = consent_url(config, redirect_uri, pkce);
  log::info(kTarget, "OAuth [{}]: opening consent URL", config.name);
  if (auto opened = open_browser(url); !opened)
    return std::unexpected(OAuthError(oauth_error::BrowserOpenFailed{opened.error().message}));

  switch (wait_for_callback(server->outcome, timeout, stop)) {
  case Waited::Ready: break;
  case Waited::TimedOut: return std::unexpected(OAuthError(oauth_error::ConsentTimeout{}));
  case Waited::Stopped:
    log::info(kTarget, "OAuth [{}]: sign-in cancelled while waiting for the browser", config.name);
    return std::unexpected(OAuthError(oauth_error::ConsentCancelled{}));
  }
  std::optional<CallbackMsg> message = receive(server->outcome);
  // Ready also covers a broken promise, so there may be no message although the wait succeeded.
  if (!message)
    return std::unexpected(
        OAuthError(oauth_error::Network{"callback channel closed unexpectedly"}));
  if (auto* error = std::get_if<callback::Error>(&*message))
    return std::unexpected(OAuthError(oauth_error::ConsentDenied{std::move(error->message)}));
  if (std::holds_alternative<callback::StateMismatch>(*message))
    return std::unexpected(OAuthError(oauth_error::StateMismatch{}));
  // The two other kinds have returned above, so this must be a Code; a further kind in CallbackMsg
  // would make std::get throw here until it had its own branch.
  auto& code = std::get<callback::Code>(*message);

  // A failed exchange drops `code.done` unanswered: the page shows the
  // generic failure while the caller reports the cause.
  VORMA_ASSIGN_OR_RETURN(
      auto tokens,
      request_oauth_token(config.token_url,
                          authorization_code_form(config, code.code, redirect_uri, pkce.verifier)));
  // Moving the stop handle out keeps the server running after `server` goes, so that the page
  // chosen through `done` can still be delivered.
  return ConsentGrant{std::move(tokens), std::move(code.done), std::move(server->stop)};
}

} // namespace vorma::app::auth
