/*
 * Checks how `request_oauth_token` reads the answers of a local HTTP server: a 2xx body becomes a
 * grant or `InvalidResponse`, another status `TokenEndpoint`, and a broken or refused exchange
 * `Network`. The fixture sets the answer before it sends the request and reads the clock on both
 * sides, since the expiry comes from the real clock and can only be checked as a range. Tests
 * outside the fixture cover the error texts and the exchanges whose server has to be gone or cut
 * off midway.
 */
#include "app/auth/token_endpoint.h"

#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/http/testing/local_http_server.h"
#include "vorma-core/clock.h"

namespace vorma::app::auth {
namespace {

using http::testing::LocalHttpServer;

TEST(OAuthErrorText, EachVariantHasItsFixedText) {
  struct Case {
    OAuthError error;
    std::string text;
  };
  // Details go in as they are: "access_denied: " keeps its trailing colon and space, and an empty
  // description still leaves its parentheses, as in "invalid_grant ()".
  const std::vector<Case> cases = {
      {oauth_error::BindFailed{"Address in use"},
       "Failed to bind loopback redirect server: Address in use"},
      {oauth_error::BrowserOpenFailed{"no handler"},
       "Failed to open browser for consent: no handler"},
      {oauth_error::ConsentTimeout{}, "User did not complete OAuth consent within timeout"},
      {oauth_error::ConsentDenied{"access_denied: "}, "Consent denied: access_denied: "},
      {oauth_error::StateMismatch{}, "OAuth state mismatch \u2014 possible CSRF or stray callback"},
      {oauth_error::Network{"timed out"}, "Network error during token exchange: timed out"},
      {oauth_error::TokenEndpoint{"invalid_grant", "Bad code"},
       "Token exchange failed: invalid_grant (Bad code)"},
      {oauth_error::TokenEndpoint{"invalid_grant", ""}, "Token exchange failed: invalid_grant ()"},
      {oauth_error::InvalidResponse{"missing field `access_token`"},
       "Invalid token response: missing field `access_token`"},
      {oauth_error::ConsentCancelled{}, "OAuth consent cancelled: vorma is quitting"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(oauth_error_text(c.error), c.text);
}

class TokenEndpointTest : public ::testing::Test {
protected:
  // The answer has to be set before the request goes out. `before_` and `after_` enclose the
  // moment at which the client reads the clock for `expires_at`; `expect_expiry` relies on them,
  // so it can judge the latest exchange only.
  OAuthResult<OAuthTokens> exchange(int status, std::string body) {
    server_.respond(status, std::move(body), {"Content-Type: application/json"});
    before_ = now_seconds();
    auto result = request_oauth_token(server_.url("/token"), {{"grant_type", "refresh_token"}});
    after_ = now_seconds();
    return result;
  }

  // The expiry lies `lifetime` seconds after some moment of the exchange.
  void expect_expiry(const OAuthTokens& tokens, double lifetime) const {
    // `lifetime` is net of the 60-second margin: an `expires_in` of 3599 is passed as 3539. With
    // the clock at 1000 before and 1002 after, the expiry must lie from 4539 to 4541.
    EXPECT_GE(tokens.expires_at, before_ + lifetime);
    EXPECT_LE(tokens.expires_at, after_ + lifetime);
  }

  LocalHttpServer server_;
  double before_ = 0;
  double after_ = 0;
};

TEST_F(TokenEndpointTest, PostsTheFormInOrderAsAUrlEncodedBody) {
  server_.respond(200, R"({"access_token":"a"})");
  // The code holds characters that would break the form if sent raw: `&` would start a new field
  // and `=` separates key from value. They go out as %26 and %3D, and the space as `+`.
  const FormPairs form = {{"grant_type", "authorization_code"},
                          {"code", "4/0A b&c=d"},
                          {"redirect_uri", "http://127.0.0.1:5555/callback"},
                          {"client_id", "id"}};
  ASSERT_TRUE(request_oauth_token(server_.url("/token"), form).has_value());

  // One POST and no repeat: an authorization code is good for a single use.
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/token");
  EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].body,
            "grant_type=authorization_code&code=4%2F0A+b%26c%3Dd"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%2Fcallback&client_id=id");
}

TEST_F(TokenEndpointTest, AFullGrantKeepsEveryTextAndExpiresAMinuteEarly) {
  // `token_type` and `ext_expires_in` are not read, so the 7200 must leave the expiry alone: 3599
  // - 60 = 3539.
  auto tokens = exchange(200, R"({"token_type":"Bearer","ext_expires_in":7200,
      "access_token":"ya29.a","refresh_token":"1//r","expires_in":3599,
      "id_token":"h.p.s","scope":"openid email"})");
  ASSERT_TRUE(tokens.has_value()) << oauth_error_text(tokens.error());
  EXPECT_EQ(tokens->access_token, "ya29.a");
  EXPECT_EQ(tokens->refresh_token, "1//r");
  EXPECT_EQ(tokens->id_token, "h.p.s");
  EXPECT_EQ(tokens->scope, "openid email");
  expect_expiry(*tokens, 3539);
}

TEST_F(TokenEndpointTest, LifetimeAndOptionalMembers) {
  struct Case {
    int status;
    std::string body;
    double lifetime;
  };
  // `lifetime` is what remains after the margin: 3600 - 60 = 3540 by default, 0 - 60 = -60 when no
  // time is granted. A negative remainder is still a grant, not an error.
  const Case cases[] = {
      {200, R"({"access_token":"a"})", 3540},                   // no expires_in: an hour
      {200, R"({"access_token":"a","expires_in":null})", 3540}, // null is absent
      {200, R"({"access_token":"a","expires_in":0})", -60},     // already expired
      {200, R"({"access_token":"a","expires_in":3599.5})", 3539.5},
      {201, R"({"access_token":"a","expires_in":100})", 40}, // any 2xx is a grant
  };
  for (const Case& c : cases) {
    auto tokens = exchange(c.status, c.body);
    ASSERT_TRUE(tokens.has_value()) << c.body;
    expect_expiry(*tokens, c.lifetime);
  }

  // A null member has to read as absent, not as a wrong type, which is how a number in the same
  // place is treated.
  auto nulls = exchange(200, R"({"access_token":"a","refresh_token":null,"id_token":null,
      "scope":null})");
  ASSERT_TRUE(nulls.has_value());
  EXPECT_EQ(nulls->refresh_token, std::nullopt);
  EXPECT_EQ(nulls->id_token, std::nullopt);
  EXPECT_EQ(nulls->scope, std::nullopt);
}

TEST_F(TokenEndpointTest, AnUnreadableGrantIsAnInvalidResponseThatNeverShowsTheBody) {
  // Every body but the empty one carries `secret`, so a parser message that quoted its input would
  // fail the searches below. The repeated `access_token` must be refused, not settled by picking
  // one of the two.
  const std::string bodies[] = {
      R"(not json ya29.secret)",
      R"({"access_token":"ya29.secret",)",
      R"({"access_token":ya29.secret})",
      R"({"refresh_token":"1//secret"})",                          // no access token
      R"({"access_token":"ya29.secret","expires_in":"3599"})",     // a string lifetime
      R"({"access_token":"ya29.secret","refresh_token":7})",       // a number token
      R"({"access_token":"ya29.secret","access_token":"ya29.b"})", // repeated
      R"(["ya29.secret"])",
      "",
  };
  for (const std::string& body : bodies) {
    auto tokens = exchange(200, body);
    ASSERT_FALSE(tokens.has_value()) << body;
    ASSERT_TRUE(std::holds_alternative<oauth_error::InvalidResponse>(tokens.error())) << body;
    const std::string text = oauth_error_text(tokens.error());
    EXPECT_TRUE(text.starts_with("Invalid token response: ")) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("ya29"), std::string::npos) << text;
  }
  auto missing = exchange(200, R"({"scope":"x"})");
  EXPECT_EQ(oauth_error_text(missing.error()),
            "Invalid token response: missing field `access_token`");
}

TEST_F(TokenEndpointTest, AnotherStatusGivesTheEndpointsErrorOrTheStatusAndBody) {
  struct Case {
    int status;
    std::string body;
    std::string error;
    std::string description;
  };
  // The body's own error counts only if `error` is a string and the description is a string, null
  // or absent. Otherwise the result is "http_{status}" with the raw body, as for the number 42 and
  // for a description without an error.
  const Case cases[] = {
      {400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
       "invalid_grant", "Token has been expired or revoked."},
      {400, R"({"error":"invalid_client"})", "invalid_client", ""},
      {401, R"({"error":"invalid_client","error_description":null})", "invalid_client", ""},
      {502, "<html><body>Bad Gateway</body></html>", "http_502",
       "<html><body>Bad Gateway</body></html>"},
      {400, R"({"error_description":"no code"})", "http_400", R"({"error_description":"no code"})"},
      {400, R"({"error":42})", "http_400", R"({"error":42})"},
      {302, "", "http_302", ""}, // redirects are not followed
  };
  for (const Case& c : cases) {
    auto tokens = exchange(c.status, c.body);
    ASSERT_FALSE(tokens.has_value()) << c.body;
    // `get_if` gives null for another kind of failure, so the check must come before the members
    // are read.
    const auto* endpoint = std::get_if<oauth_error::TokenEndpoint>(&tokens.error());
    ASSERT_NE(endpoint, nullptr) << c.body;
    EXPECT_EQ(endpoint->error, c.error);
    EXPECT_EQ(endpoint->description, c.description);
  }
}

TEST(TokenEndpoint, AFailedExchangeIsANetworkError) {
  int closed_port = 0;
  {
    // A port that was just bound and released is one on which nothing should listen; the inner
    // scope closes the server before the first request.
    LocalHttpServer gone;
    closed_port = gone.port();
  }
  // The first URL fails on connecting, the others are refused before anything is sent. The caller
  // gets `Network` either way.
  const std::string urls[] = {
      fmt::format("http://127.0.0.1:{}/token", closed_port), // nothing listens
      "not a url",
      "http://oauth2.example.com/token", // secrets in the clear beyond this machine
  };
  for (const std::string& url : urls) {
    auto tokens = request_oauth_token(url, {{"client_secret", "s3cret"}});
    ASSERT_FALSE(tokens.has_value()) << url;
    EXPECT_TRUE(std::holds_alternative<oauth_error::Network>(tokens.error())) << url;
    EXPECT_EQ(oauth_error_text(tokens.error()).find("s3cret"), std::string::npos);
  }
}

TEST(TokenEndpoint, AnAnswerCutShortIsANetworkErrorNotAGrant) {
  auto server = std::make_unique<LocalHttpServer>();
  // The body has 20 bytes and the server stops after five, `{"acc`, so a 200 status arrives
  // without a whole answer.
  server->script("/token", {{.status = 200, .body = R"({"access_token":"a"})", .stall_after = 5}});
  // The request blocks until the answer ends, so it needs a thread of its own;
  // `std::launch::async` starts it now and not at `get()`. The URL is built beforehand because the
  // server is destroyed while the request runs.
  auto pending = std::async(std::launch::async, [url = server->url("/token")] {
    return request_oauth_token(url, {{"grant_type", "refresh_token"}});
  });
  // Without this wait the server could be gone before the request arrived, and the test would only
  // repeat the refused connection.
  ASSERT_TRUE(server->wait_for_requests(1));
  server.reset(); // hangs up after five bytes of the body

  auto tokens = pending.get();
  ASSERT_FALSE(tokens.has_value());
  // The short body has to be noticed as a transport failure; parsing the part that arrived would
  // give `InvalidResponse` instead.
  EXPECT_TRUE(std::holds_alternative<oauth_error::Network>(tokens.error()))
      << oauth_error_text(tokens.error());
}

} // namespace
} // namespace vorma::app::auth
