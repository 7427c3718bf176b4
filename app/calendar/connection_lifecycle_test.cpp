/*
 * Runs the three commands against a test database and a real registry, then compares what is left
 * behind: rows as text, registry entries, purge counts and the emitted events. Most cases store
 * and register an account through the fixture, disconnect it, and check the events by position, so
 * the order in which the code announces things is part of what is tested.
 */
#include "app/calendar/connection_lifecycle.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/calendar/testing/registry_entries.h"
#include "app/commands/testing/command_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::calendar {
namespace {

using testing::entry_of;
using testing::ScriptedProvider;

constexpr std::string_view kUnexpectedSentence =
    "Something went wrong while syncing your calendar. Please try again.";

// A provider whose token purge throws, as a broken credential store might.
class ThrowingProvider final : public CalendarProvider {
public:
  CalendarResult<EventsPage> list_events(const std::vector<std::string>&,
                                         const std::optional<std::string>&, double) override {
    return EventsPage{};
  }
  CalendarResult<std::vector<ProviderCalendar>> list_calendars() override {
    return std::vector<ProviderCalendar>{};
  }
  // Derives from std::exception, the type the disconnect code catches, and its text reappears in
  // the expected warning.
  void forget_credentials() override { throw std::runtime_error("keyring locked"); }
};

// Gives each test a registry that the commands reach through the application state and the test
// reaches directly, so both look at the same accounts. The helpers write rows with plain SQL, and
// the events come back as text: the event name, a space, then the JSON payload.
class ConnectionLifecycle : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    state_->calendars = registry_;
  }

  // A stored and registered connection with one selected calendar.
  std::shared_ptr<ScriptedProvider> connect(const std::string& id, const std::string& kind) {
    // The id is used several times: \"c1\" gives account \"acct-c1\" and selected calendar
    // \"cal-c1\". Both the rows and the entry below are needed, since a disconnect deletes the
    // former and purges tokens through the latter.
    exec(fmt::format("INSERT INTO calendar_connection (id, providerKind, accountId, status, "
                     "createdAt, updatedAt) VALUES ('{0}', '{1}', 'acct-{0}', 'connected', 1, 1);"
                     "INSERT INTO calendar_source_state (connectionId, calendarId, selected, "
                     "isPrimary) VALUES ('{0}', 'cal-{0}', 1, 1)",
                     id, kind));
    auto provider = std::make_shared<ScriptedProvider>();
    registry_->register_provider(entry_of(id, kind, provider));
    return provider;
  }
  // The notes are pasted into the SQL as they are, so a text must bring its own quotes
  // (\"'agenda'\") while the default is a bare NULL. Every meeting starts at 100, which later
  // shows up as the end time of the kept ones.
  void scheduled(const std::string& id, const std::string& connection,
                 const std::string& notes = "NULL") {
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, state, source, "
                     "calendarConnectionId, humanNotes) VALUES ('{}', 't', 100, 'scheduled', "
                     "'calendar', '{}', {})",
                     id, connection, notes));
  }
  CommandResult disconnect(const std::string& id) {
    return call("calendar_disconnect", Json{{"connectionId", id}}, calendar_disconnect_command);
  }
  std::vector<std::string> events() const { return shell_.emitted_text(); }

  std::shared_ptr<ProviderRegistry> registry_ = std::make_shared<ProviderRegistry>(nullptr);
};

// Covers what counts as an annotation. Written notes and an action point created by the user keep
// a meeting; notes of blanks only and an action point created by the summary do not. So \"noted\"
// and \"user-ap\" stay, \"blank\" and \"auto-ap\" go, and \"other\" is untouched because it
// belongs to c2.
TEST_F(ConnectionLifecycle, DisconnectKeepsAnnotatedMeetingsAndDeletesTheRest) {
  auto provider = connect("c1", "google");
  connect("c2", "google");
  scheduled("noted", "c1", "'agenda'");
  scheduled("blank", "c1", "'  '");
  scheduled("user-ap", "c1");
  scheduled("auto-ap", "c1");
  scheduled("other", "c2");
  exec("INSERT INTO action_point (id, sourceMeetingId, description, status, createdBy, "
       "createdAt, updatedAt) VALUES ('a1', 'user-ap', 'x', 'open', 'user', 1, 1), "
       "('a2', 'auto-ap', 'y', 'open', 'summary', 1, 1);"
       "INSERT INTO meeting (id, title, startedAt, endedAt, state, source, calendarConnectionId) "
       "VALUES ('recorded', 't', 50, 60, 'ended', 'calendar', 'c1')");

  // Fetched beforehand because the registry no longer finds it afterwards. The copy shares its
  // status object with the registered entry, so the replaced flag is visible through it.
  const auto entry = registry_->find_provider("c1");
  ASSERT_TRUE(entry);
  auto answer = disconnect("c1");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());

  EXPECT_EQ(provider->forgotten, 1);
  EXPECT_TRUE(entry->status->status.replaced) << "a sync in flight reports nowhere";
  EXPECT_FALSE(registry_->find_provider("c1"));
  EXPECT_TRUE(registry_->find_provider("c2"));
  // Columns are joined by \"|\" and rows by \";\". The two kept meetings end at their own start
  // time, 100, while \"recorded\" had already ended and keeps its 60; all three lose their
  // connection id.
  EXPECT_EQ(rows("SELECT id, state, endedAt, calendarConnectionId FROM meeting ORDER BY id"),
            "noted|ended|100.0|NULL;other|scheduled|NULL|c2;recorded|ended|60.0|NULL;"
            "user-ap|ended|100.0|NULL");
  EXPECT_EQ(rows("SELECT connectionId FROM calendar_source_state"), "c2");
  EXPECT_EQ(rows("SELECT id FROM calendar_connection"), "c2");

  const auto sent = events();
  // One status, one invalidation and one event for each of the two deleted meetings. No permission
  // event is among them, as no operating-system calendar is registered and the permission has not
  // changed.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], R"(calendar:status {"polling":false,"lastSyncedAt":null,"lastError":null})");
  EXPECT_EQ(sent[1], R"(db:invalidated {"domains":["upcoming","meetings","meetingChrome"]})");
  // The database's order of the deleted rows, whichever it is.
  std::vector<std::string> gone = {sent[2], sent[3]};
  std::sort(gone.begin(), gone.end());
  EXPECT_EQ(gone,
            (std::vector<std::string>{R"(meeting:gone "auto-ap")", R"(meeting:gone "blank")"}));
}

// The only meeting has neither notes nor action points, so nothing is promoted and the meeting
// lists need no refresh; its removal is told by its own event.
TEST_F(ConnectionLifecycle, DisconnectWithoutAnnotatedMeetingsInvalidatesUpcomingOnly) {
  connect("c1", "microsoft");
  scheduled("plain", "c1");
  ASSERT_TRUE(disconnect("c1"));
  const auto sent = events();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], R"(db:invalidated {"domains":["upcoming"]})");
  EXPECT_EQ(sent[2], R"(meeting:gone "plain")");
}

TEST_F(ConnectionLifecycle, OnlyTheCalendarStoreConnectionClearsTheGrantedAccess) {
  // Set by hand, so the first half can show that a Google disconnect leaves it alone and the
  // second that an \"eventKit\" one clears it.
  registry_->os_access_granted = true;
  connect("g1", "google");
  ASSERT_TRUE(disconnect("g1"));
  EXPECT_TRUE(registry_->os_access_granted);

  connect("ek", "eventKit");
  ASSERT_TRUE(disconnect("ek"));
  EXPECT_FALSE(registry_->os_access_granted);
}

// With no entry there is no provider to purge, and deleting a row that does not exist still counts
// as success. The announcements are made all the same: a status and an upcoming invalidation, with
// no meeting event.
TEST_F(ConnectionLifecycle, DisconnectOfAnUnknownIdSucceedsQuietly) {
  auto provider = connect("c1", "google");
  ASSERT_TRUE(disconnect("nobody"));
  EXPECT_EQ(provider->forgotten, 0);
  EXPECT_TRUE(registry_->find_provider("c1"));
  const auto sent = events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], R"(db:invalidated {"domains":["upcoming"]})");
}

TEST_F(ConnectionLifecycle, AFailingTokenPurgeOnlyWarns) {
  vorma::testing::LogCapture logs;
  // Written out here because connect() would register a ScriptedProvider, whose purge does not
  // throw.
  exec("INSERT INTO calendar_connection (id, providerKind, status, createdAt, updatedAt) "
       "VALUES ('c1', 'google', 'connected', 1, 1)");
  registry_->register_provider(entry_of("c1", "google", std::make_shared<ThrowingProvider>()));
  ASSERT_TRUE(disconnect("c1"));
  EXPECT_TRUE(logs.contains(
      "Calendar [google/c1]: provider disconnect returned keyring locked, proceeding"));
  // The row is gone although the purge threw, which is the point of only warning.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM calendar_connection"), "0");
}

TEST_F(ConnectionLifecycle, AFailedDeleteIsRecordedAndAnsweredAsUnexpected) {
  vorma::testing::LogCapture logs;
  connect("c1", "google");
  scheduled("plain", "c1");
  // Makes the database itself refuse the delete. The text \"held by test\" then travels through
  // the delete error into the log, while the answer carries only the general sentence.
  exec("CREATE TRIGGER keep_connection BEFORE DELETE ON calendar_connection "
       "BEGIN SELECT RAISE(ABORT, 'held by test'); END");

  auto answer = disconnect("c1");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, kUnexpectedSentence);
  EXPECT_TRUE(logs.contains("delete: Failed to delete calendar connection: held by test"));
  // The entry is gone, the row and its meetings stay (the transaction rolled back).
  EXPECT_FALSE(registry_->find_provider("c1"));
  EXPECT_EQ(rows("SELECT id FROM calendar_connection"), "c1");
  EXPECT_EQ(rows("SELECT id, state FROM meeting"), "plain|scheduled");
  const auto sent = events();
  // Only the status event from recording the error; a failed delete returns before any
  // invalidation is sent.
  ASSERT_EQ(sent.size(), 1u);
  // Doubled braces are fmt's escape for literal ones, so the single \"{}\" is the only place
  // filled in.
  EXPECT_EQ(sent[0], fmt::format(R"(calendar:status {{"polling":false,"lastSyncedAt":null,)"
                                 R"("lastError":{{"kind":"unexpected","message":"{}"}}}})",
                                 kUnexpectedSentence));
}

// Whichever thread gets the connection's lock second finds no entry, skips the purge and deletes
// nothing, yet succeeds like a disconnect of an unknown id. Hence two successes but one purge.
TEST_F(ConnectionLifecycle, TwoDisconnectsOfOneAccountBothSucceedAndPurgeOnce) {
  auto provider = connect("c1", "google");
  std::vector<std::thread> callers;
  std::atomic<int> succeeded{0};
  for (int i = 0; i < 2; ++i)
    callers.emplace_back([&] {
      // Counted atomically because both threads may get here at once; the purge count is read only
      // after both have been joined.
      if (disconnect("c1")) ++succeeded;
    });
  for (auto& caller : callers)
    caller.join();
  EXPECT_EQ(succeeded, 2);
  EXPECT_EQ(provider->forgotten, 1);
}

TEST_F(ConnectionLifecycle, ListShowsLiveStatusOrderedById) {
  // The registry exists but holds no accounts, so this is the empty loop and not the early answer
  // for a missing registry.
  auto empty = call("calendar_list_connections", Json::object(), calendar_list_connections_command);
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(empty->dump(), "[]");

  // The stored status says otherwise; the list shows the live one.
  exec("INSERT INTO calendar_connection (id, providerKind, status, createdAt, updatedAt) "
       "VALUES ('b', 'google', 'revoked', 1, 1)");
  // Registered in the order b, a, a1 and expected back as a, a1, b, so the order cannot come from
  // registration.
  auto b = entry_of("b", "google");
  b.account_label = "bo@example.com";
  b.status->status.last_synced_at = 1700000000.5;
  registry_->register_provider(b);
  // No provider is needed, since the listing reads only the entry's fields and its status.
  auto a = entry_of("a", "microsoft", nullptr, ConnectionState::TokenExpired);
  a.status->status.last_error = calendar_error_from_kind(CalendarErrorKind::TokenRefreshFailure);
  registry_->register_provider(a);
  registry_->register_provider(entry_of("a1", "google", nullptr, ConnectionState::RateLimited));

  auto listed =
      call("calendar_list_connections", Json::object(), calendar_list_connections_command);
  ASSERT_TRUE(listed) << listed.error().message;
  // Compared as text, which also fixes the order of the keys and shows that absent values appear
  // as null instead of being left out.
  EXPECT_EQ(listed->dump(),
            R"([{"id":"a","providerKind":"microsoft","accountLabel":null,"state":"tokenExpired",)"
            R"("lastSyncedAt":null,"lastError":{"kind":"tokenRefreshFailure","message":)"
            R"("Your calendar connection expired. Reconnect the account to keep syncing."}},)"
            R"({"id":"a1","providerKind":"google","accountLabel":null,"state":"rateLimited",)"
            R"("lastSyncedAt":null,"lastError":null},)"
            R"({"id":"b","providerKind":"google","accountLabel":"bo@example.com",)"
            R"("state":"connected","lastSyncedAt":1700000000.5,"lastError":null}])");
}

TEST_F(ConnectionLifecycle, AppleCalendarIsNeverAvailable) {
  auto answer = call("calendar_connect_apple", Json::object(), calendar_connect_apple_command);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Apple Calendar isn't available in this build");
  // The refusal is an answer to the caller only; no window is told.
  EXPECT_TRUE(events().empty());
}

} // namespace
} // namespace vorma::app::calendar
