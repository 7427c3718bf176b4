/*
 * Checks the descriptors of the two kinds and the rules for overriding their addresses. The client
 * tests compare only the ends of the sign-in URLs, so they also hold when an override changes the
 * host. The last test compares the default service roots in full and needs their two variables
 * unset or empty when it starts. The environment belongs to the whole process, so these tests must
 * not run beside other threads that read or change it.
 */
#include "app/calendar/provider_kind.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::calendar {
namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string because the pointer from getenv may no longer be valid
    // after the setenv below.
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value, 1);
  }
  // A variable that did not exist before is removed again, which differs from setting it to an
  // empty string.
  ~ScopedEnv() {
    if (previous_)
      ::setenv(name_, previous_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> previous_;
};

TEST(ProviderKinds, OnlyTheExactNamesAreServed) {
  for (const char* served : {"google", "microsoft"}) {
    const ProviderKind* kind = parse_provider_kind(served);
    ASSERT_NE(kind, nullptr) << served;
    EXPECT_EQ(kind->name, served);
    EXPECT_EQ(kind->oauth_config()->name, served);
  }
  // Case and trailing blanks count. "eventKit" is an account kind in reconcile.cpp but has no
  // OAuth descriptor here.
  for (const char* other : {"Google", "MICROSOFT", "eventKit", "", "google "})
    EXPECT_EQ(parse_provider_kind(other), nullptr) << other;
}

TEST(ProviderKinds, GoogleClient) {
  const ProviderKind& kind = *parse_provider_kind("google");
  const auto config = kind.oauth_config();
  // This compares the two shared pointers, so equal contents in two separate objects would fail.
  EXPECT_EQ(config, kind.oauth_config()) << "built once, then shared";
  EXPECT_TRUE(config->authorize_url.ends_with("/o/oauth2/v2/auth"));
  EXPECT_TRUE(config->token_url.ends_with("/token"));
  EXPECT_EQ(config->scopes,
            (std::vector<std::string>{
                "https://www.googleapis.com/auth/calendar.calendarlist.readonly",
                "https://www.googleapis.com/auth/calendar.events.readonly", "openid", "email"}));
  EXPECT_EQ(config->extra_auth_params, (auth::FormPairs{{"access_type", "offline"},
                                                        {"prompt", "consent"},
                                                        {"include_granted_scopes", "true"}}));
  EXPECT_FALSE(config->scope_on_refresh);
  EXPECT_EQ(kind.consent_failure_kind, CalendarErrorKind::ConnectionRevoked);
  EXPECT_EQ(kind.auth_failure_kind, CalendarErrorKind::TokenRefreshFailure);
  // Comparing the two answers lets the test pass in builds with and without a client id.
  EXPECT_EQ(provider_kind_available(kind), !config->client_id.empty());
}

TEST(ProviderKinds, MicrosoftClient) {
  const ProviderKind& kind = *parse_provider_kind("microsoft");
  const auto config = kind.oauth_config();
  EXPECT_TRUE(config->authorize_url.ends_with("/oauth2/v2.0/authorize"));
  EXPECT_TRUE(config->token_url.ends_with("/oauth2/v2.0/token"));
  EXPECT_EQ(config->scopes, (std::vector<std::string>{"Calendars.Read", "offline_access", "openid",
                                                      "email", "profile"}));
  EXPECT_EQ(config->extra_auth_params, (auth::FormPairs{{"prompt", "select_account"}}));
  // build_microsoft_config never sets a secret, so this holds whatever the environment contains.
  EXPECT_FALSE(config->client_secret);
  EXPECT_TRUE(config->scope_on_refresh);
  EXPECT_EQ(kind.consent_failure_kind, CalendarErrorKind::AdminApprovalRequired);
  EXPECT_EQ(kind.auth_failure_kind, CalendarErrorKind::MailboxUnavailable);
}

TEST(ProviderKinds, EndpointOverrideMustBeSafeForTokens) {
  constexpr const char* kName = "VORMA_TEST_CALENDAR_ENDPOINT";
  constexpr std::string_view kFixed = "https://accounts.example.com/token";
  struct Case {
    const char* given;
    std::string_view used;
  };
  // Plain http is accepted for the loopback only, and ftp is refused even there.
  const Case cases[] = {
      {"https://login.example.net/token", "https://login.example.net/token"},
      {"http://127.0.0.1:8123/token", "http://127.0.0.1:8123/token"},
      {"http://localhost:8123/token", "http://localhost:8123/token"},
      {"http://tokens.example.net/token", kFixed},
      {"ftp://127.0.0.1/token", kFixed},
      {"", kFixed},
  };
  for (const Case& c : cases) {
    ScopedEnv env(kName, c.given);
    vorma::testing::LogCapture logs;
    EXPECT_EQ(calendar_endpoint(kName, kFixed), c.used) << c.given;
    // The warning belongs to refused overrides alone. The ftp row yields kFixed from a non-empty
    // value, so a warning is expected; the empty row also yields kFixed but counts as unset, so
    // none is.
    EXPECT_EQ(logs.contains("Ignoring VORMA_TEST_CALENDAR_ENDPOINT"),
              c.used == kFixed && c.given[0] != '\0')
        << c.given;
  }
}

TEST(ProviderKinds, ServiceRootsFollowTheirOverridesWithoutTrailingSlash) {
  EXPECT_EQ(graph_service_root(), "https://graph.microsoft.com/v1.0");
  EXPECT_EQ(google_calendar_root(), "https://www.googleapis.com/calendar/v3");
  // The roots are read on each call, so these values take effect after the defaults were checked
  // above. The first one ends in a slash that must be dropped, the second is an IPv6 loopback
  // address without one.
  ScopedEnv graph("VORMA_GRAPH_ROOT", "http://127.0.0.1:4000/v1.0/");
  ScopedEnv google("VORMA_GOOGLE_CALENDAR_ROOT", "http://[::1]:4001/calendar/v3");
  EXPECT_EQ(graph_service_root(), "http://127.0.0.1:4000/v1.0");
  EXPECT_EQ(google_calendar_root(), "http://[::1]:4001/calendar/v3");
}

} // namespace
} // namespace vorma::app::calendar
