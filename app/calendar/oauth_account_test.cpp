/*
 * Pins the exact JSON text of a stored token bundle, then how an account handle keeps its
 * credential-store entry and in-memory copy in step, then how an access token is handed out or
 * refreshed. The handle tests run on an in-memory store that can be told to fail per entry name,
 * so each failure leaves an entry and a copy to compare. The refresh tests add a scripted clock
 * and token endpoint, passed through the internal overload. The last group goes through the public
 * function, with the real clock and an HTTP server on the loopback.
 */
#include "app/calendar/oauth_account.h"

#include <bit>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "app/http/form_encoding.h"
#include "app/http/testing/local_http_server.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::calendar {
namespace {

using credentials::testing::MemoryCredentialStore;
namespace oauth_error = auth::oauth_error;

// Sets a client secret and leaves `scope_on_refresh` alone, so a refresh form from this config
// ends with `client_secret` and carries no `scope`. The loopback tests pass their own server's
// URL.
std::shared_ptr<const auth::OAuthProviderConfig> google_config(std::string token_url = "") {
  auto config = std::make_shared<auth::OAuthProviderConfig>();
  config->name = "google";
  config->token_url = token_url.empty() ? "https://oauth2.example.test/token" : token_url;
  config->client_id = "google-client";
  config->scopes = {"calendar.readonly", "openid", "email"};
  config->client_secret = "google-public-secret";
  return config;
}

// The other shape of refresh form: no client secret, but `scope_on_refresh` set, so the scopes are
// sent again, joined by single spaces.
std::shared_ptr<const auth::OAuthProviderConfig> microsoft_config() {
  auto config = std::make_shared<auth::OAuthProviderConfig>();
  config->name = "microsoft";
  config->token_url = "https://login.example.test/common/oauth2/v2.0/token";
  config->client_id = "00000000-0000-0000-0000-000000000001";
  config->scopes = {"Calendars.Read", "offline_access", "openid"};
  config->scope_on_refresh = true;
  return config;
}

// ---------------------------------------------------------------------------
// The stored text

TEST(StoredBundleText, IsOneCompactObjectWithFiveKeysInOrder) {
  struct Case {
    StoredBundle bundle;
    std::string text;
  };
  // The bundle braces follow the field order of `StoredBundle`: access, refresh, expires_at,
  // scope, account_id. The last case mixes a quote, a backslash, a newline and a control byte,
  // which must be escaped, with a non-ASCII letter, which must stay as it is.
  const Case cases[] = {
      {{"a1", "r1", 1700000000.25, "openid email", "sub-1"},
       R"({"access":"a1","refresh":"r1","expires_at":1700000000.25,"scope":"openid email","account_id":"sub-1"})"},
      {{"a1", std::nullopt, 1700000000.5, std::nullopt, std::nullopt},
       R"({"access":"a1","refresh":null,"expires_at":1700000000.5,"scope":null,"account_id":null})"},
      // Whole seconds keep a ".0"; clock-sized values never take an exponent.
      {{"a", std::nullopt, 1000000000.0, std::nullopt, std::nullopt},
       R"({"access":"a","refresh":null,"expires_at":1000000000.0,"scope":null,"account_id":null})"},
      {{"a", std::nullopt, 0.0, std::nullopt, std::nullopt},
       R"({"access":"a","refresh":null,"expires_at":0.0,"scope":null,"account_id":null})"},
      {{"a", std::nullopt, 0.1, std::nullopt, std::nullopt},
       R"({"access":"a","refresh":null,"expires_at":0.1,"scope":null,"account_id":null})"},
      {{"q\"b\\s\n\x01", std::nullopt, -5.0, std::nullopt, "é"},
       R"({"access":"q\"b\\s\n\u0001","refresh":null,"expires_at":-5.0,"scope":null,"account_id":"é"})"},
  };
  // The whole text is compared, so key order, the absence of spaces and the number format are all
  // fixed by these cases. Entries already in a user's store have this form.
  for (const auto& c : cases)
    EXPECT_EQ(write_stored_bundle(c.bundle), c.text);
}

TEST(StoredBundleText, ReadsBackTheSameFiveValuesAndTheExactDouble) {
  // Values that a careless number format would damage. Near 1.7e9 neighbouring doubles lie about
  // 2.4e-7 apart, so 1734567890.0000002 is the first one above the whole second and needs all its
  // digits. -1.5e-7 would tempt a shortest-form writer into an exponent, and 4102444800.0 takes
  // the added ".0".
  const double instants[] = {
      1700000000.123456789, 1734567890.0000002, 1.0 / 3.0, 4102444800.0, -1.5e-7,
      123456789012345.67};
  for (const double at : instants) {
    const StoredBundle bundle{"access", "refresh", at, "scope", "account"};
    auto read = read_stored_bundle(write_stored_bundle(bundle));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, bundle) << write_stored_bundle(bundle);
    // `==` on doubles treats 0.0 and -0.0 as equal; comparing the bits accepts only the identical
    // value.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read->expires_at), std::bit_cast<std::uint64_t>(at));
  }
  // Absent values are written as null and must come back as absent, not as empty strings.
  const StoredBundle bare{"access", std::nullopt, 1700000000.5, std::nullopt, std::nullopt};
  EXPECT_EQ(read_stored_bundle(write_stored_bundle(bare)), bare);
}

TEST(StoredBundleText, ReaderTakesKeysInAnyOrderSkipsExtrasAndNulls) {
  struct Case {
    std::string text;
    StoredBundle bundle;
  };
  // The reader accepts more than the writer produces: outer whitespace, whole or exponent numbers,
  // unknown keys with nested values, and optional keys that are left out. An empty `access` is
  // still a string and passes. The last number is the largest unsigned 64-bit integer, which
  // becomes the nearest double, 2^64.
  const Case cases[] = {
      {R"(  {"account_id":"s","scope":"x","expires_at":17,"refresh":"r","access":"a"}  )",
       {"a", "r", 17.0, "x", "s"}},
      {R"({"access":"a","expires_at":1.7e9})",
       {"a", std::nullopt, 1.7e9, std::nullopt, std::nullopt}},
      {R"({"access":"","refresh":null,"expires_at":-3,"scope":null,"account_id":null})",
       {"", std::nullopt, -3.0, std::nullopt, std::nullopt}},
      {R"({"access":"a","extra":{"deep":[1,{"x":null}]},"expires_at":5.5,"kind":"google"})",
       {"a", std::nullopt, 5.5, std::nullopt, std::nullopt}},
      {R"({"access":"a","expires_at":18446744073709551615})",
       {"a", std::nullopt, 18446744073709551615.0, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    auto read = read_stored_bundle(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error().message;
    EXPECT_EQ(*read, c.bundle) << c.text;
  }
}

TEST(StoredBundleText, ReaderFailuresSayWhatIsWrong) {
  struct Case {
    std::string text;
    std::string message; // exact when it does not end in "*", else a prefix
  };
  // The order of checks decides the message when several things are wrong. A repeated key is
  // refused while the text is parsed, before the fields are looked at. Wrong types are then
  // reported ahead of missing fields, and `access` is the first missing field named, as `{}`
  // shows. A null `access` or `expires_at` counts as a wrong type, not as missing.
  const Case cases[] = {
      {"{}", "Failed to parse OAuth bundle: missing field `access`"},
      {R"({"access":"a"})", "Failed to parse OAuth bundle: missing field `expires_at`"},
      {R"({"expires_at":1})", "Failed to parse OAuth bundle: missing field `access`"},
      {R"({"access":"a","expires_at":1,"access":"b"})",
       "Failed to parse OAuth bundle: duplicate field `access`"},
      {R"({"access":"a","expires_at":1,"scope":null,"scope":"x"})",
       "Failed to parse OAuth bundle: duplicate field `scope`"},
      {R"({"access":"a","expires_at":"1700000000"})",
       "Failed to parse OAuth bundle: invalid type: string, expected a number for `expires_at`"},
      {R"({"access":"a","expires_at":null})",
       "Failed to parse OAuth bundle: invalid type: null, expected a number for `expires_at`"},
      {R"({"access":null,"expires_at":1})",
       "Failed to parse OAuth bundle: invalid type: null, expected a string for `access`"},
      {R"({"access":"a","expires_at":1,"refresh":7})",
       "Failed to parse OAuth bundle: invalid type: number, expected a string or null for "
       "`refresh`"},
      {R"(["a",null,1,null,null])",
       "Failed to parse OAuth bundle: invalid type: array, expected struct StoredBundle"},
      {R"("a")",
       "Failed to parse OAuth bundle: invalid type: string, expected struct StoredBundle"},
      {R"({"access":"a","expires_at":1} x)", "Failed to parse OAuth bundle: syntax error*"},
      {R"({"access":"a","expires_at":1)", "Failed to parse OAuth bundle: syntax error*"},
      {"", "Failed to parse OAuth bundle: syntax error*"},
  };
  for (const auto& c : cases) {
    auto read = read_stored_bundle(c.text);
    ASSERT_FALSE(read) << c.text;
    // The text after "syntax error" is the JSON library's own wording, so those cases compare only
    // the part before the star.
    if (c.message.ends_with('*'))
      EXPECT_TRUE(read.error().message.starts_with(c.message.substr(0, c.message.size() - 1)))
          << c.text << ": " << read.error().message;
    else
      EXPECT_EQ(read.error().message, c.message) << c.text;
  }
}

TEST(StoredBundleText, TokensCarryTheBundleWithoutAnIdToken) {
  // The two types order their fields differently: the expiry is third in `StoredBundle` but last
  // in `OAuthTokens`, after the ID token. Both are filled by position here, so a reordered struct
  // shows up in this test.
  const auto tokens = tokens_from_bundle({"a", "r", 12.5, "s", "acct"});
  EXPECT_EQ(tokens, (auth::OAuthTokens{"a", "r", "s", std::nullopt, 12.5}));
}

// ---------------------------------------------------------------------------
// The entry and the handle

class OAuthAccountTest : public ::testing::Test {
protected:
  OAuthAccountTest() : account_(google_config(), "c1", store_) {}

  // The raw entry of `account_`.
  std::optional<std::string> entry() const {
    // The name is spelled out instead of taken from `bundle_account()`, so a change to the naming
    // scheme fails here; it would also orphan the entries users already have. `peek` does not add
    // to the recorded calls, which the tests on `calls()` depend on.
    return store_->peek("vorma-oauth", "vorma-oauth-google-c1");
  }
  // Plants the entry without going through `set`, so tests that count writes see only those made
  // by the code under test, and the handle's copy stays empty.
  void put_entry(const StoredBundle& bundle) {
    store_->put("vorma-oauth", "vorma-oauth-google-c1", write_stored_bundle(bundle));
  }
  std::size_t store_calls(std::string_view op) const {
    std::size_t count = 0;
    for (const auto& call : store_->calls())
      count += call.op == op;
    return count;
  }

  // Must stay above `account_`: members are built in declaration order, and the constructor hands
  // this pointer to the handle.
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  OAuthAccount account_;
};

TEST_F(OAuthAccountTest, EntriesAreNamedByKindAndConnection) {
  const StoredBundle bundle{"a", "r", 100.5, std::nullopt, "sub"};
  OAuthAccount google_other(google_config(), "c2", store_);
  OAuthAccount microsoft_same(microsoft_config(), "c1", store_);
  // This connection id begins with another one's whole id. Its entry must still be separate, so
  // that writing or deleting it leaves the entry of "c1" alone.
  OAuthAccount grant_check(microsoft_config(), "c1-grant-check-5f0c", store_);
  for (OAuthAccount* account : {&account_, &google_other, &microsoft_same, &grant_check})
    ASSERT_TRUE(store_oauth_bundle(*account, bundle));

  // Four handles and four entries: neither a shared connection id nor a shared kind makes two of
  // them collide.
  EXPECT_EQ(store_->size(), 4u);
  for (const char* name : {"vorma-oauth-google-c1", "vorma-oauth-google-c2",
                           "vorma-oauth-microsoft-c1", "vorma-oauth-microsoft-c1-grant-check-5f0c"})
    EXPECT_EQ(store_->peek("vorma-oauth", name), write_stored_bundle(bundle)) << name;
  EXPECT_EQ(microsoft_same.bundle_account(), "vorma-oauth-microsoft-c1");
}

TEST_F(OAuthAccountTest, SavedTokensAreStoredWithTheAccountAndCached) {
  // By position: access token, no refresh token, scope, ID token, expiry.
  const auth::OAuthTokens grant{"a1", std::nullopt, "openid", "header.payload.sig", 1700000000.5};
  ASSERT_TRUE(save_oauth_tokens(account_, grant, "sub-1"));

  const StoredBundle expected{"a1", std::nullopt, 1700000000.5, "openid", "sub-1"};
  EXPECT_EQ(entry(), write_stored_bundle(expected)); // the ID token is not kept
  EXPECT_EQ(account_.cached(), expected);
  EXPECT_EQ(store_calls("set"), 1u);
}

TEST_F(OAuthAccountTest, AFailedWriteKeepsTheEarlierCopy) {
  const StoredBundle earlier{"old", "r", 10.0, std::nullopt, "sub"};
  account_.cache(earlier);
  // The failure is tied to the entry name, so other entries in the same store keep working.
  store_->fail_set("vorma-oauth-google-c1");

  auto saved = save_oauth_tokens(account_, {"new", "r2", std::nullopt, std::nullopt, 20.0}, "sub");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message,
            "OAuth bundle write failed: Keyring write failed for vorma-oauth-google-c1: the "
            "credential store is not available");
  // The copy is replaced only after the store has accepted the bundle. Caching first would leave a
  // token in memory that is gone after a restart.
  EXPECT_EQ(account_.cached(), earlier);
  EXPECT_FALSE(entry());
}

TEST_F(OAuthAccountTest, ABundleThatCouldNotBeReadBackIsNotWritten) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    StoredBundle bundle;
    std::string message;
  };
  // Without the check before writing, these would be damaged silently: a non-finite expiry would
  // be written as null, which the reader refuses, and the stray byte 0xFF, which cannot occur in
  // UTF-8, would be replaced, so a different refresh token would be read back.
  const Case cases[] = {
      {{"a", "r", nan, std::nullopt, std::nullopt},
       "Failed to serialise OAuth bundle: `expires_at` is not a finite number"},
      {{"a", "r", std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt},
       "Failed to serialise OAuth bundle: `expires_at` is not a finite number"},
      {{"a", "r\xff", 1.0, std::nullopt, std::nullopt},
       "Failed to serialise OAuth bundle: `refresh` is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto stored = store_oauth_bundle(account_, c.bundle);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message, c.message);
  }
  // The refusal comes before the store is called, so an earlier entry survives it.
  EXPECT_EQ(store_calls("set"), 0u);
}

TEST_F(OAuthAccountTest, LoadingTellsNothingStoredFromFailures) {
  auto none = load_oauth_bundle(account_);
  // Success holding an empty optional means there is no entry. Callers depend on telling this from
  // an error: the first means the connection is gone, the second that its state is unknown.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  store_->put("vorma-oauth", "vorma-oauth-google-c1", R"({"access":"a"})");
  auto bad = load_oauth_bundle(account_);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Failed to parse OAuth bundle: missing field `expires_at`");

  // The entry from the step above is still there; only reading it fails from now on.
  store_->fail_get("vorma-oauth-google-c1");
  auto unreadable = load_oauth_bundle(account_);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message,
            "OAuth bundle read failed: Keyring read failed for vorma-oauth-google-c1: the "
            "credential store is not available");
  // Loading leaves the copy alone whatever the outcome; filling it is up to the caller.
  EXPECT_FALSE(account_.cached());
}

TEST_F(OAuthAccountTest, DeletingEmptiesTheCopyOnlyWhenTheEntryWent) {
  // The expiry of 1e12 seconds is far beyond the real clock, which the public
  // `calendar_access_token` reads below, so the token is served without any request.
  ASSERT_TRUE(save_oauth_tokens(account_, {"a", "r", std::nullopt, std::nullopt, 1e12}, "sub"));

  store_->fail_remove("vorma-oauth-google-c1");
  auto refused = delete_oauth_bundle(account_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "OAuth bundle delete failed: Keyring delete failed for vorma-oauth-google-c1: the "
            "credential store is not available");
  EXPECT_TRUE(entry());
  EXPECT_EQ(calendar_access_token(account_), "a"); // still served from the copy

  MemoryCredentialStore::Call last{"remove", "vorma-oauth", "vorma-oauth-google-c1"};
  EXPECT_EQ(store_->calls().back(), last);

  // A separate handle over an empty store, so there is a copy in memory but no entry to remove.
  OAuthAccount fresh(google_config(), "c1", std::make_shared<MemoryCredentialStore>());
  fresh.cache(StoredBundle{"a", "r", 1e12, std::nullopt, "sub"});
  EXPECT_TRUE(delete_oauth_bundle(fresh)); // nothing stored still counts as deleted
  EXPECT_FALSE(fresh.cached());
  // With the copy gone the hand-out falls through to the store, finds no entry, and reports the
  // connection as revoked rather than returning the deleted token.
  auto after = calendar_access_token(fresh);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), (CalendarError{"no tokens stored for this google connection",
                                          CalendarErrorKind::ConnectionRevoked}));
}

TEST_F(OAuthAccountTest, PurgeLogsAFailureAndKeepsTheCopy) {
  // Has to exist before the purge, as the log line is the only trace of the failure:
  // `purge_provider_tokens` returns nothing.
  vorma::testing::LogCapture logs;
  const StoredBundle bundle{"a", "r", 1e12, std::nullopt, "sub"};
  put_entry(bundle);
  account_.cache(bundle);

  store_->fail_remove("vorma-oauth-google-c1");
  purge_provider_tokens(account_);
  EXPECT_EQ(account_.cached(), bundle);
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].level, log::Level::Warn);
  EXPECT_EQ(logs.lines()[0].target, "vorma_app::calendar::oauth_account");
  EXPECT_EQ(logs.lines()[0].message,
            "google [c1]: token purge: OAuth bundle delete failed: Keyring delete failed for "
            "vorma-oauth-google-c1: the credential store is not available");

  // "c2" has no entry, and the failure set above applies to "c1" alone, so this removal succeeds
  // and the copy is emptied.
  OAuthAccount other(google_config(), "c2", store_);
  other.cache(bundle);
  purge_provider_tokens(other);
  EXPECT_FALSE(other.cached());
}

// ---------------------------------------------------------------------------
// Handing out access tokens

// A scripted clock and token endpoint that records what it was asked.
struct ScriptedTokenSource {
  // The same number as the expiry of `expired_` below. A token is valid only while the clock is
  // strictly before its expiry, so at equality it already counts as expired.
  double now = 1000.0;
  // The default grant has no refresh token and no scope, which makes visible what a refresh
  // carries over from the old bundle and what it drops.
  auth::OAuthResult<auth::OAuthTokens> answer =
      auth::OAuthTokens{"a2", std::nullopt, std::nullopt, std::nullopt, 5000.0};
  std::function<void()> during_request; // runs while the request is "in flight"
  std::vector<std::pair<std::string, auth::FormPairs>> requests;

  // The callbacks hold `this`, so a test can change the clock or the answer between calls, and
  // this object must outlive the source it returns.
  internal::TokenSource source() {
    return {.now = [this] { return now; },
            .request_token =
                [this](std::string_view url, const auth::FormPairs& form) {
                  // The URL arrives as a view and is copied into a string, because the record is
                  // read after the call has ended.
                  requests.emplace_back(std::string(url), form);
                  // Runs before the answer is returned, so what it does to the store or the copy
                  // is already in place when the refresh looks at the held bundle again.
                  if (during_request) during_request();
                  return answer;
                }};
  }
};

class AccessTokenTest : public OAuthAccountTest {
protected:
  CalendarResult<std::string> token() {
    return internal::calendar_access_token(account_, endpoint_.source());
  }

  ScriptedTokenSource endpoint_;
  const StoredBundle expired_{"a1", "r1", 1000.0, "old-scope", "sub-1"};
};

TEST_F(AccessTokenTest, AValidTokenComesFromTheCopyWithoutAStoreRead) {
  account_.cache(StoredBundle{"cached", std::nullopt, 1001.0, std::nullopt, std::nullopt});
  EXPECT_EQ(token(), "cached"); // one second before expiry
  EXPECT_TRUE(store_->calls().empty());
  EXPECT_TRUE(endpoint_.requests.empty());
}

TEST_F(AccessTokenTest, TheStoreIsReadOnceAndThenTheCopyServes) {
  put_entry({"stored", std::nullopt, 2000.0, std::nullopt, "sub"});
  EXPECT_EQ(token(), "stored");
  EXPECT_EQ(token(), "stored");
  // The second call finds the copy filled by the first and does not touch the store.
  EXPECT_EQ(store_calls("get"), 1u);
  EXPECT_EQ(account_.cached()->access, "stored");
}

TEST_F(AccessTokenTest, MissingOrUnreadableTokensFail) {
  auto missing = token();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (CalendarError{"no tokens stored for this google connection",
                                            CalendarErrorKind::ConnectionRevoked}));

  // The failed call before this left the copy empty, so the next one reads the store again and
  // meets the corrupt entry.
  store_->put("vorma-oauth", "vorma-oauth-google-c1", "{}");
  auto corrupt = token();
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(
      corrupt.error(),
      (CalendarError{"token load failed: Failed to parse OAuth bundle: missing field `access`",
                     CalendarErrorKind::Unexpected}));

  store_->fail_get("vorma-oauth-google-c1");
  auto unreadable = token();
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, CalendarErrorKind::Unexpected);
  EXPECT_TRUE(
      unreadable.error().message.starts_with("token load failed: OAuth bundle read failed: "));
  EXPECT_FALSE(account_.cached());
  EXPECT_TRUE(endpoint_.requests.empty());
}

TEST_F(AccessTokenTest, AnExpiredTokenWithoutRefreshTokenSendsNothing) {
  // 1000 is not before 1000, so the token has expired, and the missing refresh token ends the call
  // before any request is built.
  account_.cache(StoredBundle{"a1", std::nullopt, 1000.0, std::nullopt, "sub"});
  auto expired = token();
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error(), (CalendarError{"access token expired and no refresh token available",
                                            CalendarErrorKind::TokenRefreshFailure}));
  EXPECT_TRUE(endpoint_.requests.empty());
}

TEST_F(AccessTokenTest, AtExpiryOneRefreshIsStoredKeepingRefreshTokenAndAccount) {
  vorma::testing::LogCapture logs;
  put_entry(expired_); // expires_at equals the clock

  EXPECT_EQ(token(), "a2");

  ASSERT_EQ(endpoint_.requests.size(), 1u);
  EXPECT_EQ(endpoint_.requests[0].first, "https://oauth2.example.test/token");
  EXPECT_EQ(endpoint_.requests[0].second,
            (auth::FormPairs{{"grant_type", "refresh_token"},
                             {"refresh_token", "r1"},
                             {"client_id", "google-client"},
                             {"client_secret", "google-public-secret"}}));
  // No refresh token and no scope in the reply: the old refresh token stays,
  // the old scope does not.
  const StoredBundle refreshed{"a2", "r1", 5000.0, std::nullopt, "sub-1"};
  EXPECT_EQ(entry(), write_stored_bundle(refreshed));
  EXPECT_EQ(account_.cached(), refreshed);
  EXPECT_TRUE(logs.contains("google [c1]: access token expired, refreshing"));
  // "r1" is the refresh token; it must not appear in any log line, whatever the level.
  for (const auto& line : logs.lines())
    EXPECT_EQ(line.message.find("r1"), std::string::npos) << line.message;

  EXPECT_EQ(token(), "a2"); // the new bundle serves until it expires
  EXPECT_EQ(endpoint_.requests.size(), 1u);
}

TEST_F(AccessTokenTest, ARefreshReplyReplacesRefreshTokenAndScope) {
  // The fixture's own handle uses the other config, so this test needs a handle whose config sends
  // scopes. It shares the store, under its own entry name.
  OAuthAccount microsoft(microsoft_config(), "m1", store_);
  microsoft.cache(expired_);
  // The reply includes an ID token, "id", which has no place in the stored bundle and is dropped.
  endpoint_.answer = auth::OAuthTokens{"a2", "r2", "Calendars.Read", "id", 9000.0};

  EXPECT_EQ(internal::calendar_access_token(microsoft, endpoint_.source()), "a2");

  ASSERT_EQ(endpoint_.requests.size(), 1u);
  EXPECT_EQ(endpoint_.requests[0].second,
            (auth::FormPairs{{"grant_type", "refresh_token"},
                             {"refresh_token", "r1"},
                             {"client_id", "00000000-0000-0000-0000-000000000001"},
                             {"scope", "Calendars.Read offline_access openid"}}));
  const StoredBundle refreshed{"a2", "r2", 9000.0, "Calendars.Read", "sub-1"};
  EXPECT_EQ(store_->peek("vorma-oauth", "vorma-oauth-microsoft-m1"),
            write_stored_bundle(refreshed));
  EXPECT_EQ(microsoft.cached(), refreshed);
}

TEST_F(AccessTokenTest, AFailedRefreshNamesItsKindAndChangesNothing) {
  struct Case {
    auth::OAuthError error;
    CalendarErrorKind kind;
  };
  // Of the token endpoint's own errors, only `invalid_scope` and the admin-consent code get a kind
  // of their own; the rest are refresh failures. Timeout, bind and browser errors share the
  // network kind, because the mapping sends every type it does not name there.
  const Case cases[] = {
      {oauth_error::TokenEndpoint{"invalid_grant", "Token has been expired or revoked."},
       CalendarErrorKind::TokenRefreshFailure},
      {oauth_error::TokenEndpoint{"http_502", "<html>Bad gateway</html>"},
       CalendarErrorKind::TokenRefreshFailure},
      {oauth_error::TokenEndpoint{"invalid_scope", "scope not granted"},
       CalendarErrorKind::ScopeMismatch},
      // The admin-consent code wins over the error code.
      {oauth_error::TokenEndpoint{"invalid_scope", "AADSTS65001: The user or administrator has "
                                                   "not consented"},
       CalendarErrorKind::AdminApprovalRequired},
      {oauth_error::TokenEndpoint{"invalid_grant", "AADSTS65001: consent required"},
       CalendarErrorKind::AdminApprovalRequired},
      {oauth_error::InvalidResponse{"missing field `access_token`"}, CalendarErrorKind::Unexpected},
      {oauth_error::Network{"Connection refused"}, CalendarErrorKind::NetworkFailure},
      {oauth_error::ConsentTimeout{}, CalendarErrorKind::NetworkFailure},
      {oauth_error::BindFailed{"in use"}, CalendarErrorKind::NetworkFailure},
      {oauth_error::BrowserOpenFailed{"no browser"}, CalendarErrorKind::NetworkFailure},
      {oauth_error::ConsentDenied{"access_denied"}, CalendarErrorKind::ConnectionRevoked},
      {oauth_error::StateMismatch{}, CalendarErrorKind::ConnectionRevoked},
  };
  // Only the entry is planted: the first case loads it into the copy and the later ones start from
  // that copy.
  put_entry(expired_);
  for (const auto& c : cases) {
    endpoint_.answer = std::unexpected(c.error);
    auto refreshed = token();
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error(), (CalendarError{auth::oauth_error_text(c.error), c.kind}))
        << auth::oauth_error_text(c.error);
    // Entry and copy must both be unchanged after each case, or the next one would not begin from
    // the same expired bundle.
    EXPECT_EQ(entry(), write_stored_bundle(expired_));
    EXPECT_EQ(account_.cached(), expired_);
  }
  EXPECT_EQ(store_calls("set"), 0u);
}

TEST_F(AccessTokenTest, AFailedWriteHandsOutNothingAndKeepsTheOldCopy) {
  account_.cache(expired_);
  store_->fail_set("vorma-oauth-google-c1");
  auto refreshed = token();
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error(),
            (CalendarError{"OAuth bundle write failed: Keyring write failed for "
                           "vorma-oauth-google-c1: the credential store is not available",
                           CalendarErrorKind::Unexpected}));
  // The grant is dropped along with its new access token, and the old bundle stays, so a later
  // call can refresh again with "r1".
  EXPECT_EQ(account_.cached(), expired_);
}

TEST_F(AccessTokenTest, TokensPurgedDuringTheRefreshAreNotWrittenBack) {
  put_entry(expired_);
  // The purge removes both the entry and the copy while the request is running. Writing the grant
  // afterwards would bring back the secret of a forgotten connection, so the refresh reads the
  // store again and stops when it finds no entry.
  endpoint_.during_request = [this] { purge_provider_tokens(account_); };

  auto refreshed = token();
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().kind, CalendarErrorKind::ConnectionRevoked);
  EXPECT_FALSE(entry());
  EXPECT_FALSE(account_.cached());
}

TEST_F(AccessTokenTest, AnUnreadableStoreAfterTheRefreshLosesNoRefreshToken) {
  put_entry(expired_);
  // The read failure is switched on only here, because the call must first load the expired bundle
  // from the store. An empty copy with an unreadable store does not prove a purge, so the refresh
  // goes on with the bundle it began with; "r1" and "sub-1" in the result come from there.
  endpoint_.during_request = [this] {
    account_.cache(std::nullopt);
    store_->fail_get("vorma-oauth-google-c1");
  };

  EXPECT_EQ(token(), "a2");
  EXPECT_EQ(account_.cached(), (StoredBundle{"a2", "r1", 5000.0, std::nullopt, "sub-1"}));
}

// ---------------------------------------------------------------------------
// Against a token endpoint on the loopback, through the real token request

class AccessTokenEndpointTest : public ::testing::Test {
protected:
  AccessTokenEndpointTest() : account_(google_config(server_.url("/token")), "c1", store_) {
    // Long expired, so the real clock asks for a refresh.
    account_.cache(StoredBundle{"a1", "r 1&=", 1000.0, std::nullopt, "sub-1"});
  }

  // Must come before `account_`, whose config takes its URL from the running server.
  http::testing::LocalHttpServer server_;
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  OAuthAccount account_;
};

TEST_F(AccessTokenEndpointTest, ARefreshPostsTheFormAndStoresTheGrant) {
  // The reply gives a lifetime in seconds and no refresh token, so the expiry has to be worked out
  // from the real clock and the old refresh token kept.
  server_.respond(200, R"({"access_token":"a2","expires_in":3600,"scope":"openid"})",
                  {"Content-Type: application/json"});

  EXPECT_EQ(calendar_access_token(account_), "a2");

  ASSERT_EQ(server_.requests().size(), 1u);
  const auto request = server_.requests()[0];
  EXPECT_EQ(request.method, "POST");
  // The refresh token contains a space, an ampersand and an equals sign. Sent unescaped, it would
  // split into extra form fields, so the body must match the encoded form exactly.
  EXPECT_EQ(request.body, http::encode_form({{"grant_type", "refresh_token"},
                                             {"refresh_token", "r 1&="},
                                             {"client_id", "google-client"},
                                             {"client_secret", "google-public-secret"}}));
  const auto stored = account_.cached();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->refresh, "r 1&=");
  EXPECT_EQ(stored->account_id, "sub-1");
  EXPECT_EQ(stored->scope, "openid");
  // The grant lasts 3600 seconds; asking for more than 3000 leaves room for the time the test
  // itself takes.
  EXPECT_GT(stored->expires_at, now_seconds() + 3000);
}

TEST_F(AccessTokenEndpointTest, ARevokedRefreshTokenIsATokenRefreshFailure) {
  server_.respond(400, R"({"error":"invalid_grant","error_description":"Token has been revoked."})",
                  {"Content-Type: application/json"});

  auto refreshed = calendar_access_token(account_);
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error(),
            (CalendarError{"Token exchange failed: invalid_grant (Token has been revoked.)",
                           CalendarErrorKind::TokenRefreshFailure}));
  // The bundle was only ever placed in the copy, so an empty store shows that the failed refresh
  // wrote nothing.
  EXPECT_EQ(store_->size(), 0u);
}

} // namespace
} // namespace vorma::app::calendar
