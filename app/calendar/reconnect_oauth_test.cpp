/*
 * Exercises the reconnect path against the sign-in fixture's in-memory registry, stored tokens,
 * database rows and event list. Most tests first make a connection through the connect flow, then
 * hand a second set of tokens to the reconnect and compare what changed with what had to stay.
 * Success must swap tokens, provider and status cell together, while a refusal must leave the old
 * ones in use. The last tests stop before the sign-in and check that no browser page was opened.
 */
#include "app/calendar/reconnect_oauth.h"

#include <gtest/gtest.h>

#include "app/calendar/connect_oauth.h"
#include "app/calendar/testing/sign_in_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::calendar {
namespace {

using testing::tokens;

std::string sentence(CalendarErrorKind kind) { return std::string(calendar_error_message(kind)); }

TEST(ReconnectMismatchMessage, NamesTheConnectionsAccountWhenItHasALabel) {
  EXPECT_EQ(reconnect_mismatch_message("ann@example.com"),
            "You signed in with a different account. Sign in as ann@example.com to reconnect "
            "this calendar.");
  EXPECT_EQ(reconnect_mismatch_message(std::nullopt),
            "You signed in with a different account. Sign in with the account this calendar "
            "was connected with.");
}

// `connected()` has to run first, because the other helpers look things up by the id it returns.
class Reconnect : public testing::SignInTest {
protected:
  // A connection made through the connect flow, as the user would have made it.
  std::string connected(const ProviderKind& kind, std::string access, const Json& claims) {
    auto id = connect_with_grant(context(), kind, kind.oauth_config(),
                                 grant(tokens(std::move(access), claims)));
    // The message is streamed only when the check fails, so `error()` is never read on a
    // successful result. The check does not stop the test; a failed connect goes on with an empty
    // id.
    EXPECT_TRUE(id.has_value()) << id.error().message;
    return id.value_or("");
  }
  CalendarConnection row(const std::string& id) {
    // Two layers can be empty: the outer one when the read fails, the inner one when no row has
    // this id. Both end as a default connection after the check has reported them.
    auto read = fetch_calendar_connection(pool(), id);
    EXPECT_TRUE(read.has_value() && read->has_value());
    return read.value_or(std::nullopt).value_or(CalendarConnection{});
  }
  // The row is read at the moment of the call, so changes a test makes to the table beforehand are
  // part of the requested connection.
  Result<std::string> reconnect(const ProviderKind& kind, const std::string& id,
                                auth::OAuthTokens granted) {
    return reconnect_with_grant(context(), row(id), kind, kind.oauth_config(),
                                grant(std::move(granted)));
  }
  // Gives null when the registry has no entry. Tests compare the pointers themselves, so equality
  // means the very same provider object is still registered.
  std::shared_ptr<CalendarProvider> provider_of(const std::string& id) {
    auto entry = registry_->find_provider(id);
    return entry ? entry->provider : nullptr;
  }
};

TEST_F(Reconnect, TheConnectionsOwnAccountReplacesTokensProviderAndState) {
  const std::string id = connected(google_, "old", {{"sub", "g-1"}, {"email", "ann@example.com"}});
  exec("UPDATE calendar_connection SET status = 'tokenExpired'");
  // A copy of the entry shares the provider and status cell, which keeps both alive after the
  // registry lets go of them and lets the checks below look at the old cell.
  const ProviderEntry before = *registry_->find_provider(id);
  {
    // The guard must end before the reconnect, which marks this same cell as replaced; the mutex
    // is not recursive.
    std::lock_guard lock(before.status->mutex);
    before.status->status.last_synced_at = 1000.5;
    before.status->status.state = ConnectionState::TokenExpired;
  }
  // The connect above already sent events, so those of the reconnect are counted from this index.
  const std::size_t events_before = events().size();
  vorma::testing::LogCapture logs;

  auto answer =
      reconnect(google_, id, tokens("new", {{"sub", "g-1"}, {"email", "ann@example.com"}}));

  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(*answer, id);
  EXPECT_EQ(stored_access("google", id), "new");
  EXPECT_FALSE(grant_check_entry_left());
  EXPECT_EQ(rows("SELECT status FROM calendar_connection"), "connected");
  EXPECT_TRUE(logs.contains("google: reconnected (connection " + id + ")"));

  // The old entry is marked replaced; the new one carries its times on.
  EXPECT_TRUE(before.status->status.replaced);
  auto after = registry_->find_provider(id);
  ASSERT_TRUE(after.has_value());
  // Provider and cell must both be new. With a shared cell, marking the old entry replaced would
  // mark the new one too.
  EXPECT_NE(after->provider, before.provider);
  EXPECT_NE(after->status, before.status);
  EXPECT_FALSE(after->status->status.replaced);
  // The sync right after the reconnect stamps a time later than the carried one.
  ASSERT_TRUE(after->status->status.last_synced_at.has_value());
  EXPECT_GT(*after->status->status.last_synced_at, 1000.5);
  EXPECT_EQ(after->status->status.state, ConnectionState::Connected);
  EXPECT_TRUE(after->status->status.last_reconciled_at.has_value());

  // The grant was checked under a throw-away entry before the connection's own.
  const auto built = service_.built_for();
  // Index 0 is the build from the connect flow, 1 the throw-away check and 2 the final provider.
  // `rfind` with position 0 can match only at the start, which makes it a prefix test.
  ASSERT_EQ(built.size(), 3u);
  EXPECT_EQ(built[1].rfind(id + "-grant-check-", 0), 0u) << built[1];
  EXPECT_EQ(built[2], id);

  const auto sent = events();
  // Guards the two indexes below. It is a lower bound because only the first two events after the
  // reconnect are pinned down here.
  ASSERT_GE(sent.size(), events_before + 2);
  EXPECT_EQ(sent[events_before].rfind("calendar:status ", 0), 0u);
  EXPECT_EQ(sent[events_before + 1], R"(db:invalidated {"domains":["upcoming","meetingChrome"]})");
}

// The same refusal is shown differently by kind: a token refresh failure while listing calendars
// becomes a mailbox sentence for Microsoft and stays a token failure for Google.
TEST_F(Reconnect, AGrantThatCannotListCalendarsLeavesTheOldTokensInPlace) {
  struct Case {
    const ProviderKind* kind;
    CalendarErrorKind shown;
  };
  for (const Case& c : {Case{&microsoft_, CalendarErrorKind::MailboxUnavailable},
                        Case{&google_, CalendarErrorKind::TokenRefreshFailure}}) {
    SCOPED_TRACE(c.kind->name);
    // The kind's name serves as account id, so the second round works with an account of its own
    // although the first round's connection is still there.
    const std::string id = connected(*c.kind, "old", {{"sub", std::string(c.kind->name)}});
    const auto provider = provider_of(id);
    // The key is the access token given to the reconnect below. The connect with "old" is not
    // affected, not even in the second round when this answer is already set.
    service_.answer("refused", std::unexpected(CalendarError{
                                   "HTTP 401", CalendarErrorKind::TokenRefreshFailure}));

    auto answer = reconnect(*c.kind, id, tokens("refused", {{"sub", std::string(c.kind->name)}}));

    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, sentence(c.shown));
    EXPECT_EQ(stored_access(c.kind->name, id), "old");
    EXPECT_FALSE(grant_check_entry_left());
    EXPECT_EQ(provider_of(id), provider);
    EXPECT_FALSE(registry_->find_provider(id)->status->status.replaced);
    // A refused grant is also recorded in the overall status, with the kind that was shown and not
    // the raw one.
    EXPECT_EQ(registry_->status_snapshot().last_error->kind, c.shown);
  }
}

// The account ids g-1 and g-2 decide the mismatch. Unlike a refused grant, it leaves the overall
// status without an error, since the existing connection did not fail.
TEST_F(Reconnect, AStrangersAccountIsRefusedAndChangesNothing) {
  const std::string id = connected(google_, "old", {{"sub", "g-1"}, {"email", "ann@example.com"}});
  const auto provider = provider_of(id);
  const std::size_t events_before = events().size();

  auto answer = reconnect(google_, id, tokens("other", {{"sub", "g-2"}, {"email", "bob@x.y"}}));

  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, reconnect_mismatch_message("ann@example.com"));
  EXPECT_EQ(stored_access("google", id), "old");
  EXPECT_EQ(provider_of(id), provider);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM calendar_connection"), "1");
  EXPECT_EQ(events().size(), events_before); // the calendar status is not touched
  EXPECT_FALSE(registry_->status_snapshot().last_error.has_value());
}

// Without an e-mail claim the connect stores no label, so the refusal has no account to name.
TEST_F(Reconnect, AnUnlabelledConnectionGetsTheMismatchTextWithoutALabel) {
  const std::string id = connected(google_, "old", {{"sub", "g-1"}});

  auto answer = reconnect(google_, id, tokens("other", {{"sub", "g-2"}}));

  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, reconnect_mismatch_message(std::nullopt));
}

TEST_F(Reconnect, AnAccountThatAnotherConnectionHoldsTouchesNeitherConnection) {
  const std::string mine = connected(google_, "mine", {{"sub", "g-1"}, {"email", "ann@a.b"}});
  const std::string theirs = connected(google_, "theirs", {{"sub", "g-2"}, {"email", "bob@a.b"}});
  const auto my_provider = provider_of(mine), their_provider = provider_of(theirs);

  auto answer = reconnect(google_, mine, tokens("fresh", {{"sub", "g-2"}, {"email", "bob@a.b"}}));

  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, reconnect_mismatch_message("ann@a.b"));
  EXPECT_EQ(stored_access("google", mine), "mine");
  EXPECT_EQ(stored_access("google", theirs), "theirs");
  EXPECT_EQ(provider_of(mine), my_provider);
  EXPECT_EQ(provider_of(theirs), their_provider);
  EXPECT_FALSE(grant_check_entry_left());
}

// Calls the locked step directly with an id that was never stored, which looks the same as a row
// deleted while the user was signing in. No store call and no provider build may happen, so the
// row has to be checked before either.
TEST_F(Reconnect, ARowDisconnectedBeforeTheLockEndsAsGoneWithoutATemporaryEntry) {
  const auto calls_before = store_->calls().size();

  SignInOutcome outcome = reconnect_with_grant_check(
      "0b9e7c1a-6f55-4d1e-9a63-2f8d3c6a1b20", google_, google_.oauth_config(),
      tokens("new", {{"sub", "g-1"}}),
      AccountIdentity{.account_id = "g-1", .label = std::nullopt, .email = std::nullopt},
      *registry_, pool());

  EXPECT_TRUE(std::holds_alternative<sign_in::ConnectionGone>(outcome));
  EXPECT_EQ(store_->calls().size(), calls_before);
  EXPECT_TRUE(service_.built_for().empty());
}

TEST_F(Reconnect, AConnectionWithoutRegistryEntryGetsAFreshConnectedOne) {
  const std::string id = connected(microsoft_, "old", {{"sub", "m-1"}, {"email", "a@b.c"}});
  // Only the live entry goes; the row and its tokens stay. The reconnect then has no old status to
  // carry on and must build one.
  registry_->remove_provider(id);

  auto answer = reconnect(microsoft_, id, tokens("new", {{"sub", "m-1"}, {"email", "a@b.c"}}));

  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  auto entry = registry_->find_provider(id);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->status->status.state, ConnectionState::Connected);
  EXPECT_TRUE(entry->status->status.last_synced_at.has_value()) << "synced after the reconnect";
  EXPECT_EQ(entry->account_label, "a@b.c");
}

// The new claims hold only the account id. The earlier label must survive in both the registry
// entry and the row.
TEST_F(Reconnect, AnIdentityWithoutLabelKeepsThePreviousLabel) {
  const std::string id = connected(google_, "old", {{"sub", "g-1"}, {"email", "ann@a.b"}});

  ASSERT_TRUE(reconnect(google_, id, tokens("new", {{"sub", "g-1"}})));

  EXPECT_EQ(registry_->find_provider(id)->account_label, "ann@a.b");
  EXPECT_EQ(rows("SELECT accountLabel FROM calendar_connection"), "ann@a.b");
}

TEST_F(Reconnect, TheEmailIsBoundWhenItDiffersFromThePreviousLabelBeyondAsciiCase) {
  struct Case {
    const char* previous;
    const char* signed_in;
    bool binds;
  };
  for (const Case& c : {Case{"ann@a.b", "ANN@A.B", false}, Case{"ann@a.b", "ann2@a.b", true},
                        Case{"émile@a.b", "Émile@a.b", true}}) {
    SCOPED_TRACE(c.signed_in);
    // Both tables are emptied each round so the count at the end belongs to this case alone.
    exec("DELETE FROM speaker_email");
    exec("DELETE FROM calendar_connection");
    const std::string sub = std::string("g-") + c.signed_in;
    // The label at connect time is the previous one; the connect's own binding is cleared.
    const std::string id = connected(google_, "old", {{"sub", sub}, {"email", c.previous}});
    exec("DELETE FROM speaker_email");

    ASSERT_TRUE(reconnect(google_, id, tokens("new", {{"sub", sub}, {"email", c.signed_in}})));

    EXPECT_EQ(rows("SELECT COUNT(*) FROM speaker_email"), c.binds ? "1" : "0");
  }
}

// Covers the checks that run ahead of the consent, so these tests never supply a grant.
class ReconnectCommandSteps : public testing::SignInTest {};

TEST_F(ReconnectCommandSteps, AMissingRowIsNoLongerConnectedBeforeTheBrowserOpens) {
  auto answer = reconnect_calendar_account(context(), "0b9e7c1a-6f55-4d1e-9a63-2f8d3c6a1b20");

  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, "This calendar account is no longer connected.");
  // An empty page list shows that the row was looked up before the sign-in began.
  EXPECT_TRUE(browser_.pages().empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(ReconnectCommandSteps, ARowOfAKindWithoutProviderIsRefusedBeforeTheBrowserOpens) {
  // The row is written by hand, giving a stored kind for which the reconnect finds no provider.
  exec("INSERT INTO calendar_connection (id, providerKind, accountId, status, createdAt, "
       "updatedAt) VALUES ('c1', 'eventKit', NULL, 'connected', 1, 1)");

  auto answer = reconnect_calendar_account(context(), "c1");

  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, "This calendar provider isn't available in this build.");
  EXPECT_TRUE(browser_.pages().empty());
}

TEST_F(ReconnectCommandSteps, TheCommandNeedsAConnectionId) {
  // The empty argument object lacks the key, so the command must answer with an error naming both
  // itself and the key.
  CommandContext call("calendar_reconnect_oauth", Json::object(), "main", app_);
  EXPECT_EQ(calendar_reconnect_oauth_command(call).error().message,
            "command calendar_reconnect_oauth missing required key connectionId");
}

} // namespace
} // namespace vorma::app::calendar
