/*
 * Runs the connection row functions against a test database and checks both what they return and
 * what the tables hold afterwards. Most tests seed rows with raw SQL, because the functions under
 * test take their own time and start rows as connected. They then call a function on `pool()` and
 * read the outcome back with `rows`, which joins columns with "|" and rows with ";". The
 * expectations count on tables that hold only what the test itself stored.
 */
#include "app/calendar/calendar_connections.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::calendar {
namespace {

// Adds one seeding helper to the library fixture, for rows whose times must be known in advance.
class CalendarConnectionRows : public database::testing::LibraryTest {
protected:
  // A stored connection with fixed times, for reads and updates.
  void store(std::string_view id, std::string_view kind, std::string_view account,
             std::string_view created_at, std::string_view label = "NULL") {
    exec(fmt::format("INSERT INTO calendar_connection (id, providerKind, accountId, accountLabel, "
                     "createdAt, updatedAt) VALUES ('{}', '{}', '{}', {}, {}, {})",
                     id, kind, account, label, created_at, created_at));
  }
};

TEST_F(CalendarConnectionRows, InsertReadsBackByIdAndByAccount) {
  auto inserted = insert_calendar_connection(pool(), "c1", "google", "sub-1", "ada@example.com");
  ASSERT_TRUE(inserted) << inserted.error().message;
  EXPECT_EQ(inserted->status, "connected");
  // Exact equality of two doubles holds only when both columns take the same clock reading.
  EXPECT_EQ(inserted->created_at, inserted->updated_at);
  EXPECT_FALSE(inserted->last_synced_at);

  auto by_id = fetch_calendar_connection(pool(), "c1");
  ASSERT_TRUE(by_id) << by_id.error().message;
  ASSERT_TRUE(*by_id);
  // The whole row is compared, so the times must come back from the database without any rounding.
  EXPECT_EQ(**by_id, *inserted);

  auto by_account = find_connection_by_account(pool(), "google", "sub-1");
  ASSERT_TRUE(by_account) << by_account.error().message;
  ASSERT_TRUE(*by_account);
  EXPECT_EQ((*by_account)->id, "c1");

  // Nothing found is an empty answer, not a failure.
  for (auto missing : {fetch_calendar_connection(pool(), "c2"),
                       find_connection_by_account(pool(), "microsoft", "sub-1")}) {
    // The outer result says the query ran and the inner optional says there was no row. The second
    // lookup reuses the known account id "sub-1" under another provider kind, so it also shows
    // that the id alone does not match.
    ASSERT_TRUE(missing) << missing.error().message;
    EXPECT_FALSE(*missing);
  }
}

// The rows go in as b, a, c with times 200, 300.5 and 100. The expected order c, b, a is neither
// the insertion order nor the order of the ids, so only sorting by creation time gives it.
TEST_F(CalendarConnectionRows, ListIsOldestFirstAndMapsNullsAndIntegerTimes) {
  store("b", "google", "s2", "200");
  store("a", "microsoft", "s1", "300.5");
  // Leaves out the account columns and writes whole-number times; the mapper has to answer empty
  // optionals and 100.0 for them.
  exec("INSERT INTO calendar_connection (id, providerKind, createdAt, updatedAt) "
       "VALUES ('c', 'eventKit', 100, 100)");

  auto rows = list_calendar_connections(pool());
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].id, "c");
  EXPECT_EQ((*rows)[1].id, "b");
  EXPECT_EQ((*rows)[2].id, "a");
  const CalendarConnection& bare = (*rows)[0];
  EXPECT_FALSE(bare.account_id);
  EXPECT_FALSE(bare.account_label);
  EXPECT_FALSE(bare.last_synced_at);
  EXPECT_EQ(bare.created_at, 100.0);
  EXPECT_EQ((*rows)[2].created_at, 300.5);
}

TEST_F(CalendarConnectionRows, RowThatCannotBeMappedFailsTheList) {
  // SQLite keeps text that it cannot convert to a number, so this insert succeeds and the trouble
  // appears only when the row is mapped.
  exec("INSERT INTO calendar_connection (id, providerKind, createdAt, updatedAt) "
       "VALUES ('c', 'google', 'yesterday', 1)");
  auto rows = list_calendar_connections(pool());
  // One bad row fails the whole list; it is not skipped.
  ASSERT_FALSE(rows);
  EXPECT_TRUE(rows.error().message.starts_with("Failed to read calendar connection row: "))
      << rows.error().message;
}

TEST_F(CalendarConnectionRows, InsertOfAKnownAccountFailsWithThePrefix) {
  ASSERT_TRUE(insert_calendar_connection(pool(), "c1", "google", "sub-1", std::nullopt));
  ASSERT_TRUE(insert_calendar_connection(pool(), "k1", "eventKit", "local", std::nullopt));
  struct Case {
    const char* id;
    const char* kind;
    const char* account;
  };
  // The first case repeats a stored pair of kind and account. The second brings a new account,
  // "other", and is still refused, because a second eventKit connection is not allowed whatever
  // its account.
  for (const Case& c : {Case{"c2", "google", "sub-1"}, Case{"k2", "eventKit", "other"}}) {
    auto again = insert_calendar_connection(pool(), c.id, c.kind, c.account, std::nullopt);
    ASSERT_FALSE(again) << c.id;
    EXPECT_TRUE(again.error().message.starts_with("Failed to insert calendar connection: "))
        << again.error().message;
    // The database's own text follows the prefix and shows that a uniqueness rule, not some other
    // failure, refused the row.
    EXPECT_NE(again.error().message.find("UNIQUE constraint failed"), std::string::npos);
  }
  EXPECT_EQ(rows("SELECT id FROM calendar_connection ORDER BY id"), "c1;k1");
}

TEST_F(CalendarConnectionRows, MarkReconnectedKeepsTheLabelWhenNoneIsGiven) {
  store("c1", "google", "s1", "1", "'ada@example.com'");
  // Moves the row away from connected first, so the status check below can only pass if the call
  // changed it.
  exec("UPDATE calendar_connection SET status = 'revoked' WHERE id = 'c1'");

  ASSERT_TRUE(mark_connection_reconnected(pool(), "c1", std::nullopt));
  // The comparison prints as 1 when the time moved past the seeded value.
  EXPECT_EQ(rows("SELECT status, accountLabel, updatedAt > 1 FROM calendar_connection"),
            "connected|ada@example.com|1");

  ASSERT_TRUE(mark_connection_reconnected(pool(), "c1", "ada@work.example"));
  EXPECT_EQ(rows("SELECT accountLabel FROM calendar_connection"), "ada@work.example");

  // A row that is gone is no failure.
  EXPECT_TRUE(mark_connection_reconnected(pool(), "nobody", "x"));
}

TEST_F(CalendarConnectionRows, StatusRowStoresTheStateName) {
  store("c1", "google", "s1", "1");
  ASSERT_TRUE(update_connection_status_row(pool(), "c1", "rateLimited"));
  EXPECT_EQ(rows("SELECT status, updatedAt > 1 FROM calendar_connection"), "rateLimited|1");
  // An update that matches no row still counts as success.
  EXPECT_TRUE(update_connection_status_row(pool(), "nobody", "revoked"));
}

// Each meeting below stands for one rule of the disconnect, and c2 shows that another connection
// is left alone.
TEST_F(CalendarConnectionRows, DeleteKeepsAnnotatedMeetingsAsEndedAndRemovesTheRest) {
  store("c1", "google", "s1", "1");
  store("c2", "google", "s2", "1");
  exec("INSERT INTO calendar_source_state (connectionId, calendarId) VALUES ('c1', 'cal-a'), "
       "('c1', 'cal-b'), ('c2', 'cal-a')");
  // "notes" has real text, "blank" only spaces, and the two "-ap" meetings differ in who wrote
  // their action point. "recorded" has already ended, and "other" belongs to c2. Only "user-ap" is
  // scheduled with an end time already set.
  exec("INSERT INTO meeting (id, title, startedAt, endedAt, state, source, humanNotes, "
       "calendarConnectionId) VALUES "
       "('notes', 't', 10, NULL, 'scheduled', 'calendar', 'agenda', 'c1'), "
       "('blank', 't', 20, NULL, 'scheduled', 'calendar', '   ', 'c1'), "
       "('user-ap', 't', 30, 35, 'scheduled', 'calendar', NULL, 'c1'), "
       "('ai-ap', 't', 40, NULL, 'scheduled', 'calendar', NULL, 'c1'), "
       "('recorded', 't', 50, 60, 'ended', 'calendar', NULL, 'c1'), "
       "('other', 't', 70, NULL, 'scheduled', 'calendar', NULL, 'c2')");
  // An action point by the user counts as an annotation; one by the AI does not, so "ai-ap" is
  // deleted.
  exec("INSERT INTO action_point (id, sourceMeetingId, description, createdBy, createdAt, "
       "updatedAt) VALUES ('ap1', 'user-ap', 'send notes', 'user', 1, 1), "
       "('ap2', 'ai-ap', 'follow up', 'ai', 1, 1)");

  auto outcome = delete_calendar_connection(pool(), "c1");
  ASSERT_TRUE(outcome) << outcome.error().message;
  // These are "notes" and "user-ap"; "recorded" is not counted, since it had ended before.
  EXPECT_EQ(outcome->promoted, 2u);
  std::vector<std::string> deleted = outcome->deleted_meeting_ids;
  // The ids come in the database's order, so they are sorted before the comparison.
  std::ranges::sort(deleted);
  EXPECT_EQ(deleted, (std::vector<std::string>{"ai-ap", "blank"}));

  // Promotion fills only a missing end time: "notes" ends at its own start, 10, while "user-ap"
  // keeps 35. The link is cleared on the kept meetings of c1, and "other" still points to c2.
  EXPECT_EQ(rows("SELECT id, state, endedAt, calendarConnectionId FROM meeting ORDER BY id"),
            "notes|ended|10.0|NULL;other|scheduled|NULL|c2;recorded|ended|60.0|NULL;"
            "user-ap|ended|35.0|NULL");
  // Both calendars of c1 are gone, while c2 keeps its row for the same calendar id.
  EXPECT_EQ(rows("SELECT connectionId, calendarId FROM calendar_source_state"), "c2|cal-a");
  EXPECT_EQ(rows("SELECT id FROM calendar_connection"), "c2");
}

TEST_F(CalendarConnectionRows, DeleteOfAnUnknownIdChangesNothing) {
  auto outcome = delete_calendar_connection(pool(), "nobody");
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_TRUE(outcome->deleted_meeting_ids.empty());
  EXPECT_EQ(outcome->promoted, 0u);
}

TEST_F(CalendarConnectionRows, FailedDeleteRollsBackThePromotion) {
  store("c1", "google", "s1", "1");
  exec("INSERT INTO meeting (id, title, startedAt, state, source, humanNotes, "
       "calendarConnectionId) VALUES ('notes', 't', 10, 'scheduled', 'calendar', 'x', 'c1')");
  // Makes the last step of the disconnect fail, after the meeting has been promoted in the same
  // transaction. The text given to RAISE becomes the end of the error message.
  exec("CREATE TRIGGER keep_connection BEFORE DELETE ON calendar_connection "
       "BEGIN SELECT RAISE(ABORT, 'kept'); END");

  auto outcome = delete_calendar_connection(pool(), "c1");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "Failed to delete calendar connection: kept");
  // Still scheduled: the promotion was undone together with the failed delete.
  EXPECT_EQ(rows("SELECT state FROM meeting"), "scheduled");
}

} // namespace
} // namespace vorma::app::calendar
