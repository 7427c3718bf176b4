/*
 * Checks the consent, finishing and binding steps through what they leave behind: the recorded
 * status, the emitted events, the page in the fake browser, the database rows and the log. The
 * SignInTest fixture supplies the registry, both provider kinds, the browser, the token server and
 * the database pool. A LogCapture is created just before the calls whose log lines matter, so
 * output from earlier setup does not count.
 */
#include "app/calendar/oauth_consent.h"

#include <gtest/gtest.h>

#include "app/calendar/testing/sign_in_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::calendar {
namespace {

using namespace auth::oauth_error;
using testing::tokens;

// Expected texts come from calendar_error_message, so rewording a sentence breaks no test. What is
// checked is which kind was chosen.
std::string sentence(CalendarErrorKind kind) { return std::string(calendar_error_message(kind)); }

class ConsentErrorKind : public testing::SignInTest {};

TEST_F(ConsentErrorKind, EachFailureIsRecordedWithItsKind) {
  // Each error is tried against both providers. Only the time-out and the denial give different
  // kinds, because only they read consent_failure_kind.
  struct Case {
    auth::OAuthError error;
    CalendarErrorKind google, microsoft;
  };
  using K = CalendarErrorKind;
  // The three TokenEndpoint rows fix how the code is searched for: it must be in the description
  // and in upper case. In lower case, or in the error field, it gives Unexpected.
  const std::vector<Case> cases = {
      {ConsentTimeout{}, K::ConnectionRevoked, K::AdminApprovalRequired},
      {ConsentDenied{"access_denied"}, K::ConnectionRevoked, K::AdminApprovalRequired},
      {StateMismatch{}, K::ConnectionRevoked, K::ConnectionRevoked},
      {TokenEndpoint{"invalid_grant", "AADSTS65001: consent required"}, K::AdminApprovalRequired,
       K::AdminApprovalRequired},
      {TokenEndpoint{"invalid_grant", "aadsts65001 in lower case"}, K::Unexpected, K::Unexpected},
      {TokenEndpoint{"AADSTS65001", "the code is in the error, not the description"}, K::Unexpected,
       K::Unexpected},
      {BindFailed{"address in use"}, K::Unexpected, K::Unexpected},
      {BrowserOpenFailed{"no handler"}, K::Unexpected, K::Unexpected},
      {Network{"callback channel closed unexpectedly"}, K::Unexpected, K::Unexpected},
      {InvalidResponse{"missing field `access_token`"}, K::Unexpected, K::Unexpected},
      // Only at exit: nothing for the user to do.
      {ConsentCancelled{}, K::Unexpected, K::Unexpected},
  };
  for (const Case& c : cases) {
    // All rows share the same assertions, so the trace adds the error's text to show which row
    // failed.
    SCOPED_TRACE(auth::oauth_error_text(c.error));
    EXPECT_EQ(consent_error_kind(c.error, google_), c.google);
    EXPECT_EQ(consent_error_kind(c.error, microsoft_), c.microsoft);
  }
}

class RunConsent : public testing::SignInTest {};

TEST_F(RunConsent, ABrowserThatCannotOpenIsRecordedAsUnexpected) {
  vorma::testing::LogCapture logs;
  // The application has no opener registered.
  auto grant =
      run_oauth_consent(*registry_, app_, google_, *google_.oauth_config(), app_browser(app_));

  ASSERT_FALSE(grant.has_value());
  EXPECT_EQ(grant.error().message, sentence(CalendarErrorKind::Unexpected));
  // The text is built in three layers: app_browser's own message, the consent run's "Failed to
  // open browser for consent: " in front of it, and the "OAuth flow: " that run_oauth_consent
  // adds.
  EXPECT_TRUE(
      logs.contains("OAuth flow: Failed to open browser for consent: no web browser is available"));
  // last_error is optional, so it has to be asserted before the next line dereferences it.
  ASSERT_TRUE(registry_->status_snapshot().last_error.has_value());
  EXPECT_EQ(registry_->status_snapshot().last_error->kind, CalendarErrorKind::Unexpected);
  ASSERT_FALSE(events().empty());
  // rfind with position 0 can match only at the start, which makes this a prefix test. The JSON
  // after the event name is left open.
  EXPECT_EQ(events().back().rfind("calendar:status ", 0), 0u);
}

TEST_F(RunConsent, ADeclinedConsentIsRecordedWithTheKindsConsentFailure) {
  for (const ProviderKind* kind : {&google_, &microsoft_}) {
    SCOPED_TRACE(kind->name);
    browser_.redirect_with("error=access_denied");

    // The 30 seconds replace the much longer default, so a redirect that never arrives fails the
    // test sooner.
    auto grant = run_oauth_consent(*registry_, app_, *kind, *kind->oauth_config(),
                                   browser_.opener(), std::chrono::seconds(30));

    ASSERT_FALSE(grant.has_value());
    EXPECT_EQ(grant.error().message, sentence(kind->consent_failure_kind));
    // The registry is shared by both passes and the two kinds differ, so the second pass succeeds
    // only if the newer error replaced the first.
    EXPECT_EQ(registry_->status_snapshot().last_error->kind, kind->consent_failure_kind);
  }
  // A declined consent brings no code to exchange, so neither pass may reach the token server.
  EXPECT_EQ(token_server_.requests().size(), 0u);
}

TEST_F(RunConsent, ASuccessfulConsentRecordsNothing) {
  token_server_.respond(200, testing::token_response(tokens("a", {{"sub", "g-1"}})));

  auto grant = run_oauth_consent(*registry_, app_, google_, *google_.oauth_config(),
                                 browser_.opener(), std::chrono::seconds(30));

  ASSERT_TRUE(grant.has_value());
  EXPECT_EQ(grant->tokens.access_token, "a");
  EXPECT_FALSE(registry_->status_snapshot().last_error.has_value());
  // A successful consent stays silent, because announcing the connection is left to
  // finish_oauth_sign_in.
  EXPECT_TRUE(events().empty());
  // Stands in for finish_oauth_sign_in and keeps its order: answer the page first, then release
  // the server. Without the answer there would be no connected page to compare below.
  grant->done.succeed();
  grant->server_stop = {};
  EXPECT_EQ(browser_.pages().at(0).body, auth::kConnectedPage);
}

class FinishSignIn : public testing::SignInTest {
protected:
  Result<std::string> finish(SignInOutcome outcome) {
    // The grant comes from the fixture instead of a consent run, so these tests depend on the
    // outcome alone.
    return finish_oauth_sign_in(std::move(outcome), *registry_, app_, grant({}));
  }
};

TEST_F(FinishSignIn, ConnectedPublishesThenInvalidatesThenReportsRemovedMeetings) {
  // The ids are deliberately out of sorted order, so the event checks below also show that the
  // given order is kept.
  auto id = finish(sign_in::Connected{.connection_id = "c1", .removed_meeting_ids = {"m2", "m1"}});

  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, "c1");
  const auto sent = events();
  // One status, one invalidation and two removed meetings make four. The assertion also guards the
  // indexing that follows.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], R"(calendar:status {"polling":false,"lastSyncedAt":null,"lastError":null})");
  EXPECT_EQ(sent[1], R"(db:invalidated {"domains":["upcoming","meetingChrome"]})");
  EXPECT_EQ(sent[2], R"(meeting:gone "m2")");
  EXPECT_EQ(sent[3], R"(meeting:gone "m1")");
}

TEST_F(FinishSignIn, TheReconnectRefusalsLeaveTheStatusAlone) {
  vorma::testing::LogCapture logs;

  auto mismatch = finish(sign_in::NoMatchingConnection{"Sign in as ann@a.b"});
  auto gone = finish(sign_in::ConnectionGone{});

  EXPECT_EQ(mismatch.error().message, "Sign in as ann@a.b");
  EXPECT_EQ(gone.error().message, "This calendar account is no longer connected.");
  // Checked after both refusals, so neither of them may have published a status or an
  // invalidation.
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(logs.contains("Calendar: reconnect signed in with an account no row holds"));
  EXPECT_TRUE(logs.contains("Calendar: reconnect refused, the row was disconnected meanwhile"));
}

TEST_F(FinishSignIn, AFailureIsRecordedAndShownAsItsKindsSentence) {
  vorma::testing::LogCapture logs;

  // The inner braces build the CalendarError, with the logged detail first and the kind second.
  auto shown = finish(sign_in::Failed{{"HTTP 429: slow down", CalendarErrorKind::QuotaExceeded}});

  ASSERT_FALSE(shown.has_value());
  EXPECT_EQ(shown.error().message, sentence(CalendarErrorKind::QuotaExceeded));
  EXPECT_TRUE(logs.contains("Calendar QuotaExceeded: HTTP 429: slow down"));
  // Only the status event is expected. No connection was made, so there is no database
  // invalidation.
  ASSERT_EQ(events().size(), 1u);
  EXPECT_NE(events()[0].find(R"("lastError":{"kind":"quotaExceeded")"), std::string::npos);
}

class BindAccountEmail : public testing::SignInTest {};

TEST_F(BindAccountEmail, CreatesTheUsersSpeakerWhenTheLibraryHasNone) {
  // Removing every speaker forces the branch of bind_to_user_speaker that creates the user's own
  // one.
  exec("DELETE FROM speaker");
  vorma::testing::LogCapture logs;

  // The spaces and capitals are there to show that the address is stored trimmed and in lower
  // case.
  bind_account_email_to_user(pool(), " Ann@Example.com ");

  EXPECT_EQ(rows("SELECT s.label, s.isUser, e.email, e.source FROM speaker s "
                 "JOIN speaker_email e ON e.speakerId = s.id"),
            "You|1|ann@example.com|calendar-connect");
  EXPECT_TRUE(logs.contains("Calendar sign-in: bound the account email to isUser speaker"));
}

TEST_F(BindAccountEmail, MovesTheAddressFromAnotherSpeaker) {
  // The id is read before the binding, so the later check proves the address went to the speaker
  // that already existed.
  const std::string me = rows("SELECT id FROM speaker WHERE isUser = 1");
  exec("INSERT INTO speaker (id, label, color, isUser) VALUES ('other', 'Someone', 1, 0)");
  // The old source differs from calendar-connect, so the check below shows that the move rewrites
  // the source along with the speaker.
  exec("INSERT INTO speaker_email (speakerId, email, source, createdAt) "
       "VALUES ('other', 'ann@example.com', 'calendar-auto', 1)");
  vorma::testing::LogCapture logs;

  bind_account_email_to_user(pool(), "ann@example.com");

  // The query has no filter, so a single row also proves that the address was moved and not
  // copied.
  EXPECT_EQ(rows("SELECT speakerId, source FROM speaker_email"), me + "|calendar-connect");
  EXPECT_TRUE(
      logs.contains("Calendar sign-in: moved the account email from speaker other to isUser"));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM speaker WHERE isUser = 1"), "1");
}

TEST_F(BindAccountEmail, AnAddressAlreadyBoundLogsNothingAndAFailureIsOnlyLogged) {
  // This first binding runs before the capture starts, which keeps its "bound" line out of the
  // check for silence.
  bind_account_email_to_user(pool(), "ann@example.com");
  vorma::testing::LogCapture logs;

  bind_account_email_to_user(pool(), "ANN@example.com");
  // The log messages of the binding step all begin with this prefix, so its absence rules out
  // warnings as well as the inserted and moved lines.
  EXPECT_FALSE(logs.contains("Calendar sign-in"));

  // A blank address makes the binding fail, yet the call returns normally and leaves only the
  // warning.
  bind_account_email_to_user(pool(), "   ");
  EXPECT_TRUE(logs.contains("Calendar sign-in: email bind to isUser failed (non-fatal): "));
}

} // namespace
} // namespace vorma::app::calendar
