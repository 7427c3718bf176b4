/*
 * Checks the sign-in from its parts, which are the PKCE values, the consent address and the token
 * request form, up to the whole flow. In the flow tests a callback stands in for the browser: it
 * gets the consent address and, where the user is to come back, requests the redirect URI on
 * another thread. The real loopback server passes the result to the sign-in, which exchanges a
 * code at a local token server. The provider's own addresses are only compared or parsed, never
 * requested. Success leaves the page and the server in the caller's hands, while a failure must
 * have closed the port by the time the call returns.
 */
#include "app/auth/oauth.h"

#include <future>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/auth/testing/io_thread.h"
#include "app/http/form_encoding.h"
#include "app/http/http_client.h"
#include "app/http/testing/local_http_server.h"

namespace vorma::app::auth {
namespace {

using http::testing::LocalHttpServer;

// The provider without a client secret and with a single extra parameter; together with
// `google_config` it covers the form with and without the secret.
OAuthProviderConfig microsoft_config() {
  return {
      .name = "microsoft",
      .authorize_url = "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
      .token_url = "https://login.microsoftonline.com/common/oauth2/v2.0/token",
      .client_id = "00000000-1111-2222-3333-444444444444",
      .scopes = {"Calendars.Read", "offline_access", "openid", "email", "profile"},
      .extra_auth_params = {{"prompt", "select_account"}},
      .client_secret = std::nullopt,
      .scope_on_refresh = true,
  };
}

// The order of the extra parameters matters here: the consent test expects them at the end of the
// address just as listed.
OAuthProviderConfig google_config() {
  return {
      .name = "google",
      .authorize_url = "https://accounts.google.com/o/oauth2/v2/auth",
      .token_url = "https://oauth2.googleapis.com/token",
      .client_id = "123-abc.apps.googleusercontent.com",
      .scopes = {"https://www.googleapis.com/auth/calendar.calendarlist.readonly",
                 "https://www.googleapis.com/auth/calendar.events.readonly", "openid", "email"},
      .extra_auth_params = {{"access_type", "offline"},
                            {"prompt", "consent"},
                            {"include_granted_scopes", "true"}},
      .client_secret = "GOCSPX-public",
      .scope_on_refresh = false,
  };
}

// Keeps order and repeats, which the tests check; `query_of` loses both in its map and serves for
// lookup by name.
std::vector<std::string> keys_of(const http::FormPairs& pairs) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : pairs)
    keys.push_back(key);
  return keys;
}

std::map<std::string, std::string> query_of(const std::string& url) {
  // Without a `?`, `find` gives `npos`, and adding 1 wraps to 0, so the whole text would be
  // decoded as a form.
  const auto pairs = http::decode_form(url.substr(url.find('?') + 1));
  return {pairs.begin(), pairs.end()};
}

// 43 characters are what 32 bytes take in base64url without padding: 256 bits at 6 per character
// is 42.7, rounded up. A SHA-256 digest has that size, and a trailing `=` would fail the check.
bool is_base64url_43(const std::string& text) {
  return text.size() == 43 && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnop"
                                                     "qrstuvwxyz0123456789-_") == std::string::npos;
}

// A fixed pair pins the hash and its encoding. The next test compares `pkce_challenge` only with
// itself and could not notice a wrong result.
TEST(Pkce, TheChallengeIsTheRfc7636Example) {
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, EachAttemptDrawsFreshValues) {
  const PkceValues first = new_pkce_values();
  const PkceValues second = new_pkce_values();
  for (const PkceValues* values : {&first, &second}) {
    EXPECT_TRUE(is_base64url_43(values->verifier)) << values->verifier;
    EXPECT_TRUE(is_base64url_43(values->challenge)) << values->challenge;
    EXPECT_TRUE(is_base64url_43(values->state)) << values->state;
    EXPECT_EQ(values->challenge, pkce_challenge(values->verifier));
    // The state travels through the browser in the consent address, while the verifier stays back
    // until the exchange. Were they equal, the address would give the verifier away.
    EXPECT_NE(values->verifier, values->state);
  }
  EXPECT_NE(first.verifier, second.verifier);
  EXPECT_NE(first.state, second.state);
}

// The challenge does not belong to this verifier. That is fine here, because the consent address
// must carry the challenge it is given and not work one out.
const PkceValues kPkce{"verifier", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM", "st_at-e"};

// The full text pins the order of the keys and the encoding: scopes are joined by spaces, written
// as `+`, while `:` and `/` in the redirect URI become `%3A` and `%2F`.
TEST(ConsentUrl, MicrosoftsHasTheFixedKeysThenPrompt) {
  const std::string url = consent_url(microsoft_config(), "http://127.0.0.1:49152/callback", kPkce);
  EXPECT_EQ(url, "https://login.microsoftonline.com/common/oauth2/v2.0/authorize"
                 "?client_id=00000000-1111-2222-3333-444444444444"
                 "&redirect_uri=http%3A%2F%2F127.0.0.1%3A49152%2Fcallback"
                 "&response_type=code"
                 "&scope=Calendars.Read+offline_access+openid+email+profile"
                 "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
                 "&code_challenge_method=S256"
                 "&state=st_at-e"
                 "&prompt=select_account");
}

TEST(ConsentUrl, GooglesEndsWithItsThreeExtraParameters) {
  const std::string url = consent_url(google_config(), "http://127.0.0.1:1/callback", kPkce);
  ASSERT_TRUE(url.starts_with("https://accounts.google.com/o/oauth2/v2/auth?client_id="));
  const auto pairs = http::decode_form(url.substr(url.find('?') + 1));
  EXPECT_EQ(keys_of(pairs),
            (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope",
                                      "code_challenge", "code_challenge_method", "state",
                                      "access_type", "prompt", "include_granted_scopes"}));
  EXPECT_TRUE(url.ends_with("&access_type=offline&prompt=consent&include_granted_scopes=true"));
  // The `&` at both ends shows that the scope value holds these four scopes and nothing else.
  EXPECT_NE(url.find("&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.calendarlist."
                     "readonly+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.events."
                     "readonly+openid+email&"),
            std::string::npos);
}

// Without a secret the field is left out, not sent empty. The verifier goes in as it is, since the
// token endpoint has to hash it and compare it with the challenge.
TEST(AuthorizationCodeForm, CarriesTheClientSecretOnlyWhenTheProviderHasOne) {
  const auto microsoft =
      authorization_code_form(microsoft_config(), "c", "http://127.0.0.1:1/callback", "v");
  EXPECT_EQ(microsoft, (http::FormPairs{{"grant_type", "authorization_code"},
                                        {"code", "c"},
                                        {"redirect_uri", "http://127.0.0.1:1/callback"},
                                        {"client_id", "00000000-1111-2222-3333-444444444444"},
                                        {"code_verifier", "v"}}));
  const auto google =
      authorization_code_form(google_config(), "c", "http://127.0.0.1:1/callback", "v");
  EXPECT_EQ(keys_of(google),
            (std::vector<std::string>{"grant_type", "code", "redirect_uri", "client_id",
                                      "code_verifier", "client_secret"}));
  EXPECT_EQ(google.back().second, "GOCSPX-public");
}

// Stands in for the user's browser: it follows the consent address back to
// the redirect URI with the query that `redirect` makes from the consent
// request's parameters (none: the user never comes back).
class FakeBrowser {
public:
  using Redirect =
      std::function<std::optional<std::string>(const std::map<std::string, std::string>&)>;
  explicit FakeBrowser(Redirect redirect) : redirect_(std::move(redirect)) {}

  // Returns without waiting for the page. The sign-in calls this from its own thread, and the page
  // is answered only after the code has been exchanged, so waiting here would block both sides.
  Status open(const std::string& url) {
    consent_ = query_of(url);
    if (auto query = redirect_(consent_)) {
      // The query is appended as it stands, so a `Redirect` must encode its own values.
      const std::string target = consent_.at("redirect_uri") + "?" + *query;
      // The task owns a copy of the target and uses nothing of the browser object. Assigning the
      // future keeps the request joined to this object's lifetime.
      page_ = std::async(std::launch::async, [target]() -> Result<http::Response> {
        VORMA_ASSIGN_OR_RETURN(auto client,
                               http::HttpClient::create({.timeout = std::chrono::seconds(30)}));
        return client.send({.method = "GET", .url = target, .headers = {}, .body = {}});
      });
    }
    return {};
  }

  const std::map<std::string, std::string>& consent() const { return consent_; }
  std::string page() {
    // Can be called once, and only after a redirect was made: otherwise `page_` holds no request
    // to wait for.
    auto answer = page_.get();
    return answer ? answer->body : "(no answer: " + answer.error().message + ")";
  }
  // Whether anything still answers at the redirect URI.
  bool redirect_uri_answers() const {
    // The request has no query, so a running server refuses it with 400. That still counts as an
    // answer, because only a request without any HTTP reply gives an error; asking does not
    // disturb a sign-in.
    auto client = http::HttpClient::create({.timeout = std::chrono::seconds(5)});
    return client &&
           client
               ->send(
                   {.method = "GET", .url = consent_.at("redirect_uri"), .headers = {}, .body = {}})
               .has_value();
  }

private:
  Redirect redirect_;
  std::map<std::string, std::string> consent_;
  std::future<Result<http::Response>> page_;
};

std::optional<std::string> approve(const std::map<std::string, std::string>& consent) {
  // The code is sent encoded, so the exchange must show `4/0Abc` to prove that it was decoded once
  // on the way in.
  return "code=4%2F0Abc&scope=openid&state=" + http::form_encode(consent.at("state"));
}

// The context is declared first and destroyed last, after the token server and after anything a
// test body holds.
class AuthorizeWithConsentTest : public ::testing::Test {
protected:
  OAuthResult<ConsentGrant> sign_in(FakeBrowser& browser, OAuthProviderConfig config,
                                    std::chrono::milliseconds timeout = kConsentTimeout) {
    // The config is a copy, so the exchange can be pointed at the local token server. Tests that
    // call `authorize_with_consent` directly keep the provider's address, which is harmless as
    // they end before any exchange.
    config.token_url = token_server_.url("/token");
    return authorize_with_consent(
        config, io_.context(), [&](const std::string& url) { return browser.open(url); }, timeout);
  }

  testing::IoThread io_;
  LocalHttpServer token_server_;
  std::stop_source stop_;
};

TEST_F(AuthorizeWithConsentTest, AnApprovedConsentExchangesTheCodeAndKeepsThePageWaiting) {
  token_server_.respond(200, R"({"access_token":"ya29.a","refresh_token":"1//r",
      "expires_in":3599,"id_token":"h.p.s","scope":"openid email"})");
  FakeBrowser browser(approve);
  auto grant = sign_in(browser, google_config());
  ASSERT_TRUE(grant.has_value()) << oauth_error_text(grant.error());
  EXPECT_EQ(grant->tokens.access_token, "ya29.a");
  EXPECT_EQ(grant->tokens.refresh_token, "1//r");

  // One redirect URI, on the listener's port, in the consent and the exchange.
  const auto& consent = browser.consent();
  // The redirect URI of the exchange is later compared with this one. Providers require the two to
  // match, and the port is new for each attempt, so it cannot be a constant.
  const std::string redirect_uri = consent.at("redirect_uri");
  EXPECT_TRUE(redirect_uri.starts_with("http://127.0.0.1:"));
  EXPECT_TRUE(redirect_uri.ends_with("/callback"));
  const auto requests = token_server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto form = http::decode_form(requests[0].body);
  EXPECT_EQ(keys_of(form),
            (std::vector<std::string>{"grant_type", "code", "redirect_uri", "client_id",
                                      "code_verifier", "client_secret"}));
  // A map is enough from here on, as the order was checked above.
  const std::map<std::string, std::string> fields(form.begin(), form.end());
  EXPECT_EQ(fields.at("code"), "4/0Abc");
  EXPECT_EQ(fields.at("redirect_uri"), redirect_uri);
  // Ties the two halves of the sign-in together: hashing the verifier sent in the exchange must
  // give the challenge announced in the consent address.
  EXPECT_EQ(pkce_challenge(fields.at("code_verifier")), consent.at("code_challenge"));
  EXPECT_EQ(consent.at("code_challenge_method"), "S256");

  // The server answers until the caller lets it go.
  grant->done.succeed();
  // The exchange was over long before this; the page appears only now because the responder came
  // back unanswered inside the grant.
  EXPECT_EQ(browser.page(), kConnectedPage);
  EXPECT_TRUE(browser.redirect_uri_answers());
  // Answering the page did not end the server; dropping this handle does, and the port is closed
  // when the assignment returns.
  grant->server_stop = {};
  EXPECT_FALSE(browser.redirect_uri_answers());
}

TEST_F(AuthorizeWithConsentTest, EveryFailureStopsTheServer) {
  struct Case {
    std::string name;
    FakeBrowser::Redirect redirect;
    std::string error_text;
    std::string page; // what the browser's redirect shows; empty: no redirect
  };
  const std::vector<Case> cases = {
      {"denied",
       [](const auto& consent) -> std::optional<std::string> {
         return "error=access_denied&error_description=User+cancelled&state=" +
                http::form_encode(consent.at("state"));
       },
       "Consent denied: access_denied: User cancelled", render_error_page(std::nullopt)},
      // Another state is not the sign-in's answer: refused and ignored until the time-out.
      {"state mismatch",
       [](const auto&) -> std::optional<std::string> { return "code=x&state=forged"; },
       "User did not complete OAuth consent within timeout", ""},
      {"no code",
       [](const auto& consent) -> std::optional<std::string> {
         return "state=" + http::form_encode(consent.at("state"));
       },
       "Consent denied: missing code in callback", render_error_page(std::nullopt)},
      {"timeout", [](const auto&) -> std::optional<std::string> { return std::nullopt; },
       "User did not complete OAuth consent within timeout", ""},
      {"refused grant", approve, "Token exchange failed: invalid_grant (Malformed auth code.)",
       render_error_page(std::nullopt)},
  };
  // Set for the whole test, but only the refused grant gets as far as the token endpoint.
  token_server_.respond(400,
                        R"({"error":"invalid_grant","error_description":"Malformed auth code."})");
  for (const Case& c : cases) {
    FakeBrowser browser(c.redirect);
    // Without a redirect 20 ms is enough. The forged state gets 1 s, so that its request can
    // arrive and be refused while the sign-in still waits. The others end as soon as their answer
    // comes, and 30 s is only their upper limit.
    auto grant = sign_in(browser, microsoft_config(),
                         std::chrono::milliseconds(c.name == "timeout"          ? 20
                                                   : c.name == "state mismatch" ? 1000
                                                                                : 30000));
    ASSERT_FALSE(grant.has_value()) << c.name;
    EXPECT_EQ(oauth_error_text(grant.error()), c.error_text) << c.name;
    // A case without an expected page must not ask for one: after a time-out there was no
    // redirect, and `page` would have no request to read. For the refused grant the page is the
    // generic one, since the error text goes to the caller alone.
    if (!c.page.empty()) {
      EXPECT_EQ(browser.page(), c.page) << c.name;
    }
    // The error result carries no server handle, so the sign-in itself must have stopped the
    // server before it returned.
    EXPECT_FALSE(browser.redirect_uri_answers()) << c.name;
  }
}

TEST_F(AuthorizeWithConsentTest, ABrowserThatWillNotOpenEndsTheAttempt) {
  std::string opened;
  auto grant = authorize_with_consent(microsoft_config(), io_.context(),
                                      [&](const std::string& url) -> Status {
                                        // Kept although opening fails: the address is the only way
                                        // for the test to learn the port that must be closed
                                        // afterwards.
                                        opened = url;
                                        return vorma::fail("no default browser");
                                      });
  ASSERT_FALSE(grant.has_value());
  EXPECT_EQ(oauth_error_text(grant.error()),
            "Failed to open browser for consent: no default browser");

  auto client = http::HttpClient::create({.timeout = std::chrono::seconds(5)});
  ASSERT_TRUE(client.has_value());
  EXPECT_FALSE(client
                   ->send({.method = "GET",
                           .url = query_of(opened).at("redirect_uri"),
                           .headers = {},
                           .body = {}})
                   .has_value());
}

// Quitting must not wait out a consent the user left open: a stop ends the
// wait for the browser (the full five minutes are left), and the redirect
// server with it.
TEST_F(AuthorizeWithConsentTest, AStopEndsAPendingConsent) {
  // Passes the address to the test thread and marks the moment when the browser was opened.
  // Stopping earlier could end the attempt before that, which is the case of the next test.
  std::promise<std::string> opened;
  // The call blocks until it is stopped, so it needs its own thread. `pending` is declared after
  // the promise and therefore joined before the promise goes.
  auto pending = std::async(std::launch::async, [&] {
    return authorize_with_consent(
        microsoft_config(), io_.context(),
        [&](const std::string& url) -> Status {
          opened.set_value(url);
          return {};
        },
        kConsentTimeout, stop_.get_token());
  });
  const std::string consent = opened.get_future().get();
  stop_.request_stop();
  // Returns only if the stop cut the wait short; otherwise it would block for the rest of the
  // consent time.
  auto grant = pending.get();
  ASSERT_FALSE(grant.has_value());
  EXPECT_TRUE(std::holds_alternative<oauth_error::ConsentCancelled>(grant.error()));

  auto client = http::HttpClient::create({.timeout = std::chrono::seconds(5)});
  ASSERT_TRUE(client.has_value());
  EXPECT_FALSE(client
                   ->send({.method = "GET",
                           .url = query_of(consent).at("redirect_uri"),
                           .headers = {},
                           .body = {}})
                   .has_value());
}

TEST_F(AuthorizeWithConsentTest, AStopBeforeTheStartNeverOpensTheBrowser) {
  // Requested before the call, so the sign-in has to look at the token before it opens anything.
  // The caller sees the same error as for a stop during the wait.
  stop_.request_stop();
  bool opened = false;
  auto grant = authorize_with_consent(
      microsoft_config(), io_.context(),
      [&](const std::string&) -> Status {
        opened = true;
        return {};
      },
      kConsentTimeout, stop_.get_token());
  ASSERT_FALSE(grant.has_value());
  EXPECT_TRUE(std::holds_alternative<oauth_error::ConsentCancelled>(grant.error()));
  EXPECT_FALSE(opened);
}

} // namespace
} // namespace vorma::app::auth
