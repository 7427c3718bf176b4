#include "app/calendar/connect_oauth.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/auth/oauth_callback.h"
#include "app/calendar/testing/sign_in_fixture.h"
#include "platform/shell/testing/fake_opener.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::calendar {
namespace {

using testing::one_calendar;
using testing::tokens;

std::string sentence(CalendarErrorKind kind) { return std::string(calendar_error_message(kind)); }

class ConnectCommand : public ::testing::Test {
protected:
  ConnectCommand() : app_(shell_, runtime_) { app_.manage<shell::Opener>(opener_); }

  CommandResult call(Json args) {
    CommandContext context("calendar_connect_oauth", std::move(args), "main", app_);
    return calendar_connect_oauth_command(context);
  }

  std::shared_ptr<shell::testing::FakeOpener> opener_ =
      std::make_shared<shell::testing::FakeOpener>();
  shell::testing::FakeShell shell_;
  Runtime runtime_{1, 1};
  AppHandle app_;
};

TEST_F(ConnectCommand, KindsThisBuildDoesNotServeAreRefusedBeforeTheBrowserOpens) {
  for (const char* kind : {"Google", "MICROSOFT", " google", "eventKit", ""}) {
    SCOPED_TRACE(kind);
    auto answer = call(Json{{"kind", kind}});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, "This calendar provider isn't available in this build.");
  }
  EXPECT_TRUE(opener_->calls().empty());
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(ConnectCommand, AMissingOrNonTextKindFailsTheArgumentCheck) {
  EXPECT_EQ(call(Json::object()).error().message,
            "command calendar_connect_oauth missing required key kind");
  EXPECT_NE(call(Json{{"kind", 3}}).error().message.find("invalid args `kind`"), std::string::npos);
  EXPECT_TRUE(opener_->calls().empty());
}

class ConnectAccount : public testing::SignInTest {
protected:
  Result<std::string> connect(const ProviderKind& kind, auth::OAuthTokens granted) {
    return connect_with_grant(context(), kind, kind.oauth_config(), grant(std::move(granted)));
  }
  std::string connection_rows() {
    // The first sync, right after the connect, stamps lastSyncedAt.
    return rows("SELECT providerKind, accountId, accountLabel, status, lastSyncedAt IS NOT NULL "
                "FROM calendar_connection ORDER BY createdAt");
  }
};

TEST_F(ConnectAccount, ANewAccountGetsTokensRowCalendarsAndARegistryEntry) {
  auto id = connect(google_, tokens("access-1", {{"sub", "g-1"}, {"email", "Ann@Example.com"}}));

  ASSERT_TRUE(id.has_value()) << id.error().message;
  EXPECT_TRUE(is_uuid_v4(*id));
  EXPECT_EQ(stored_access("google", *id), "access-1");
  auto stored = read_stored_bundle(*bundle("google", *id));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->refresh, "refresh-access-1");
  EXPECT_EQ(stored->account_id, "g-1");

  EXPECT_EQ(connection_rows(), "google|g-1|Ann@Example.com|connected|1");
  EXPECT_EQ(rows("SELECT connectionId, calendarId, calendarLabel, selected, isPrimary "
                 "FROM calendar_source_state"),
            *id + "|primary@example.com|Work|1|1");

  auto entry = registry_->find_provider(*id);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->provider_kind, "google");
  EXPECT_EQ(entry->account_label, "Ann@Example.com");
  EXPECT_EQ(entry->status->status.state, ConnectionState::Connected);
  EXPECT_EQ(service_.built_for(), std::vector<std::string>{*id});

  // The status first, then what the front end fetches again.
  const auto sent = events();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].rfind("calendar:status ", 0), 0u) << sent[0];
  EXPECT_EQ(sent[1], R"(db:invalidated {"domains":["upcoming","meetingChrome"]})");
}

TEST_F(ConnectAccount, TheAccountEmailIsBoundToTheUsersOwnSpeaker) {
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(connect(google_, tokens("a", {{"sub", "g-1"}, {"email", "Ann@Example.com"}})));

  EXPECT_EQ(rows("SELECT s.label, s.isUser, e.email, e.source FROM speaker_email e "
                 "JOIN speaker s ON s.id = e.speakerId"),
            "You|1|ann@example.com|calendar-connect");
  EXPECT_TRUE(logs.contains("Calendar sign-in: bound the account email to isUser speaker"));
}

TEST_F(ConnectAccount, AMicrosoftAccountWithoutEmailIsLabelledByItsUserNameAndBindsNothing) {
  auto id = connect(microsoft_, tokens("a", {{"sub", "m-1"}, {"preferred_username", "ann@corp"}}));

  ASSERT_TRUE(id.has_value()) << id.error().message;
  EXPECT_EQ(connection_rows(), "microsoft|m-1|ann@corp|connected|1");
  EXPECT_EQ(stored_access("microsoft", *id), "a");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM speaker_email"), "0");
}

TEST_F(ConnectAccount, AnIdTokenWithoutSubjectStoresNothingAndRollsNothingBack) {
  vorma::testing::LogCapture logs;
  auto id = connect(google_, tokens("a", {{"email", "ann@example.com"}}));

  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().message, sentence(CalendarErrorKind::Unexpected));
  EXPECT_EQ(store_->size(), 0u);
  EXPECT_EQ(connection_rows(), "");
  EXPECT_EQ(registry_->provider_count(), 0u);
  EXPECT_FALSE(logs.contains("rolling back"));
  EXPECT_TRUE(logs.contains("id_token missing a stable account id"));
  ASSERT_TRUE(registry_->status_snapshot().last_error.has_value());
  EXPECT_EQ(registry_->status_snapshot().last_error->kind, CalendarErrorKind::Unexpected);
}

TEST_F(ConnectAccount, AnEmptyCalendarListRollsTheConnectionBack) {
  vorma::testing::LogCapture logs;
  service_.answer("a", std::vector<ProviderCalendar>{});

  auto id = connect(google_, tokens("a", {{"sub", "g-1"}, {"email", "ann@example.com"}}));

  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().message, sentence(CalendarErrorKind::Unexpected));
  ASSERT_EQ(service_.built_for().size(), 1u);
  const std::string attempted = service_.built_for()[0];
  EXPECT_TRUE(logs.contains("Calendar [" + attempted +
                            "]: rolling back connect (Unexpected): provider returned no "
                            "calendars for this account"));
  EXPECT_FALSE(bundle("google", attempted).has_value());
  EXPECT_EQ(connection_rows(), "");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM calendar_source_state"), "0");
  EXPECT_EQ(registry_->provider_count(), 0u);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM speaker_email"), "0");
  EXPECT_FALSE(logs.contains("in rollback"));
}

TEST_F(ConnectAccount, AnExpiredGrantRightAfterSignInIsWordedByTheKind) {
  struct Case {
    const ProviderKind* kind;
    CalendarErrorKind shown;
  };
  for (const Case& c : {Case{&microsoft_, CalendarErrorKind::MailboxUnavailable},
                        Case{&google_, CalendarErrorKind::TokenRefreshFailure}}) {
    SCOPED_TRACE(c.kind->name);
    service_.answer("expired",
                    std::unexpected(CalendarError{"HTTP 401: InvalidAuthenticationToken",
                                                  CalendarErrorKind::TokenRefreshFailure}));
    auto id = connect(*c.kind, tokens("expired", {{"sub", std::string(c.kind->name) + "-1"}}));

    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().message, sentence(c.shown));
    EXPECT_EQ(registry_->status_snapshot().last_error->kind, c.shown);
  }
  EXPECT_EQ(connection_rows(), "");
  EXPECT_EQ(store_->size(), 0u);
}

TEST_F(ConnectAccount, AFailedTokenSaveStillCleansUpWithoutFurtherFailures) {
  vorma::testing::LogCapture logs;
  store_->fail_all = true;

  auto id = connect(google_, tokens("a", {{"sub", "g-1"}}));

  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().message, sentence(CalendarErrorKind::Unexpected));
  EXPECT_TRUE(logs.contains("]: rolling back connect (Unexpected): token save: "));
  // The unreachable store cannot delete either; the missing row is no failure.
  EXPECT_TRUE(logs.contains("]: token purge in rollback: "));
  EXPECT_FALSE(logs.contains("DB cleanup in rollback"));
  EXPECT_EQ(connection_rows(), "");
  EXPECT_TRUE(service_.built_for().empty());
}

TEST_F(ConnectAccount, AProviderThatCannotBeBuiltRemovesTokensAndRow) {
  vorma::testing::LogCapture logs;
  service_.fail_builds("Failed to build HTTP client: no TLS");

  auto id = connect(google_, tokens("a", {{"sub", "g-1"}}));

  ASSERT_FALSE(id.has_value());
  ASSERT_EQ(service_.built_for().size(), 1u);
  EXPECT_TRUE(logs.contains("rolling back connect (Unexpected): provider build: Failed to build "
                            "HTTP client: no TLS"));
  EXPECT_FALSE(bundle("google", service_.built_for()[0]).has_value());
  EXPECT_EQ(connection_rows(), "");
}

TEST_F(ConnectAccount, AnAccountAlreadyConnectedAnswersItsConnectionWithFreshTokens) {
  auto first = connect(google_, tokens("old", {{"sub", "g-1"}, {"email", "ann@example.com"}}));
  ASSERT_TRUE(first.has_value()) << first.error().message;

  auto again = connect(google_, tokens("new", {{"sub", "g-1"}, {"email", "ann@example.com"}}));

  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM calendar_connection"), "1");
  EXPECT_EQ(stored_access("google", *first), "new");
  EXPECT_EQ(registry_->provider_count(), 1u);
  EXPECT_FALSE(grant_check_entry_left());
}

TEST_F(ConnectAccount, TheSameSubjectAtTheOtherKindIsAnotherAccount) {
  auto google = connect(google_, tokens("a", {{"sub", "same"}}));
  auto microsoft = connect(microsoft_, tokens("b", {{"sub", "same"}}));

  ASSERT_TRUE(google.has_value() && microsoft.has_value());
  EXPECT_NE(*google, *microsoft);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM calendar_connection"), "2");
}

// Two sign-ins of one account that has no connection yet: the second waits
// for the first to finish, so it never reconnects a connection that the
// first then rolls back.
TEST_F(ConnectAccount, ASecondSignInOfTheSameAccountWaitsForTheFirst) {
  std::promise<void> first_listing, release_first;
  std::shared_future<void> released = release_first.get_future().share();
  service_.answer("first", std::vector<ProviderCalendar>{}); // the first rolls back
  service_.before_listing("first", [&first_listing, released] {
    first_listing.set_value();
    released.wait();
  });
  auto first = std::async(std::launch::async, [&] {
    return connect(google_, tokens("first", {{"sub", "g-1"}, {"email", "ann@example.com"}}));
  });
  first_listing.get_future().wait(); // the first has stored its row and lists its calendars
  auto second = std::async(std::launch::async, [&] {
    return connect(google_, tokens("second", {{"sub", "g-1"}, {"email", "ann@example.com"}}));
  });
  // Room for the second to run ahead if nothing held it back.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  release_first.set_value();

  EXPECT_FALSE(first.get().has_value());
  auto id = second.get();
  ASSERT_TRUE(id.has_value()) << id.error().message;
  EXPECT_EQ(rows("SELECT id FROM calendar_connection"), *id);
  EXPECT_EQ(stored_access("google", *id), "second");
  auto listed = registry_->list_providers();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, *id);
}

// The whole command path behind the kind check: the browser follows the
// consent to the loopback redirect, the code is exchanged at the token
// endpoint, and the waiting page learns the outcome.
class ConnectThroughTheBrowser : public testing::SignInTest {};

TEST_F(ConnectThroughTheBrowser, TheWaitingPageShowsConnectedAndTheIdIsAnswered) {
  token_server_.respond(
      200, testing::token_response(tokens("access-1", {{"sub", "g-1"}, {"email", "a@b.c"}})));

  auto id = connect_calendar_account(context(), google_);

  ASSERT_TRUE(id.has_value()) << id.error().message;
  EXPECT_EQ(stored_access("google", *id), "access-1");
  auto pages = browser_.pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].status, 200);
  EXPECT_EQ(pages[0].body, auth::kConnectedPage);
  const auto form = token_server_.requests().at(0).body;
  EXPECT_NE(form.find("code=test-code"), std::string::npos);
}

TEST_F(ConnectThroughTheBrowser, ARolledBackConnectShowsTheSentenceOnThePage) {
  token_server_.respond(200, testing::token_response(tokens("a", {{"sub", "g-1"}})));
  service_.answer("a", std::vector<ProviderCalendar>{});

  auto id = connect_calendar_account(context(), google_);

  ASSERT_FALSE(id.has_value());
  auto pages = browser_.pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].body, auth::render_error_page(sentence(CalendarErrorKind::Unexpected)));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM calendar_connection"), "0");
  EXPECT_EQ(store_->size(), 0u);
}

TEST_F(ConnectThroughTheBrowser, ADeclinedConsentEndsBeforeAnythingIsStored) {
  browser_.redirect_with("error=access_denied");

  auto id = connect_calendar_account(context(), microsoft_);

  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().message, sentence(CalendarErrorKind::AdminApprovalRequired));
  EXPECT_EQ(token_server_.requests().size(), 0u);
  EXPECT_EQ(store_->size(), 0u);
  EXPECT_TRUE(service_.built_for().empty());
}

// Quitting while the user has left the consent open in the browser: the
// sign-in gives up at once instead of holding its thread for five minutes,
// and a sign-in asked for afterwards never opens the browser.
TEST_F(ConnectThroughTheBrowser, QuittingEndsASignInLeftOpenInTheBrowser) {
  std::promise<void> opened;
  std::atomic<int> opens{0};
  context().open_browser = [&](const std::string&) -> Status {
    if (opens++ == 0) opened.set_value();
    return {};
  };
  context().consent_timeout = auth::kConsentTimeout;
  auto pending =
      std::async(std::launch::async, [&] { return connect_calendar_account(context(), google_); });
  opened.get_future().wait();
  registry_->cancel_sign_ins();

  auto id = pending.get();
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().message, sentence(CalendarErrorKind::Unexpected));
  EXPECT_EQ(store_->size(), 0u);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM calendar_connection"), "0");

  EXPECT_FALSE(connect_calendar_account(context(), microsoft_).has_value());
  EXPECT_EQ(opens.load(), 1);
}

} // namespace
} // namespace vorma::app::calendar
