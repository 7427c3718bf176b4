/*
 * Runs reconcile_connection against a scripted provider and an SQLite library, then looks at the
 * returned ids or error, the stored rows, the connection's stamp and the log. Each test first
 * fills the provider's fields or the tables, then reconciles through the fixture's helper.
 */
#include "app/calendar/reconcile.h"

#include <gtest/gtest.h>

#include "app/calendar/testing/sync_fixture.h"

namespace vorma::app::calendar {
namespace {

class Reconcile : public testing::SyncTest {
protected:
  // "c1" is the connection that the fixture's provider answers for; a test with a provider of its
  // own registers it and passes its id.
  CalendarResult<std::vector<std::string>> reconcile(std::string_view id = "c1") {
    return reconcile_connection(*registry, id, pool());
  }
};

TEST_F(Reconcile, UnknownConnectionIsUnexpected) {
  const auto outcome = reconcile("c9");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            (CalendarError{"connection c9 not found in registry", CalendarErrorKind::Unexpected}));
}

TEST_F(Reconcile, ProviderErrorComesBackUnchanged) {
  // The listing fails before any seeding starts, so the kind and message pass through and no stamp
  // is set.
  provider->list_failure = CalendarError{"HTTP 403: scope", CalendarErrorKind::ScopeMismatch};
  const auto outcome = reconcile();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), *provider->list_failure);
  EXPECT_FALSE(status().last_reconciled_at);
}

TEST_F(Reconcile, CalendarStoreWithoutPermissionIsNotAsked) {
  auto store = std::make_shared<testing::EventProvider>();
  store->permission = CalendarPermission::Denied;
  registry->register_provider(testing::entry_of("k1", "eventKit", store));
  const auto outcome = reconcile("k1");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            (CalendarError{"calendar access not granted", CalendarErrorKind::PermissionDenied}));
  // The error alone would not show the order; a count of 0 proves that the permission is checked
  // before the provider is called.
  EXPECT_EQ(store->calendar_lists(), 0);
}

TEST_F(Reconcile, SuccessStampsTheConnectionAndLogsOnlyChanges) {
  provider->calendars = {{.id = "work",
                          .label = "Work",
                          .source_label = std::nullopt,
                          .selected = true,
                          .is_primary = true}};
  // "old" is in the library but not in the provider's list, and "work" is the other way round:
  // that gives the 1 missing and the 1 added in the log line.
  add_calendar("old", "Old");
  // The scheduled meeting hangs on connection "c1" and calendar "old", so it is pruned with that
  // calendar and its id is returned.
  exec("INSERT INTO meeting (id, title, startedAt, state, source, calendarConnectionId, "
       "calendarId) VALUES ('m1', 'a', 10, 'scheduled', 'calendar', 'c1', 'old')");

  const auto outcome = reconcile();
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, std::vector<std::string>{"m1"});
  EXPECT_TRUE(status().last_reconciled_at);
  EXPECT_TRUE(logged(
      "Calendar [google/c1]: calendar list changed: 1 added, 0 re-keyed, 1 missing, 0 back"));

  // Without this the line from the first run would still match below. In the second run "work" is
  // already stored and "old" already missing, so all four counts are 0.
  logs.clear();
  ASSERT_TRUE(reconcile());
  EXPECT_FALSE(logged("calendar list changed")) << "nothing changed the second time";
}

TEST_F(Reconcile, UnthrottledProviderKeepsTheMeetings) {
  provider->unthrottled = true;
  add_calendar("old", "Old");
  exec("INSERT INTO meeting (id, title, startedAt, state, source, calendarConnectionId, "
       "calendarId) VALUES ('m1', 'a', 10, 'scheduled', 'calendar', 'c1', 'old')");
  const auto outcome = reconcile();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->empty());
  // The single "1" stands for one row marked missing: the calendar is retired although its meeting
  // stays.
  EXPECT_EQ(rows("SELECT missingSince IS NOT NULL FROM calendar_source_state"), "1");
  EXPECT_EQ(rows("SELECT id FROM meeting"), "m1");
}

TEST_F(Reconcile, SeedFailureIsUnexpectedAndLeavesTheStamp) {
  provider->calendars = {
      {.id = "work", .label = "Work", .source_label = std::nullopt, .selected = true}};
  // The trigger aborts the insert of "work" with the text "full". The failure arrives as an error
  // value and not as an exception, which is why the expected message has the
  // seed_calendar_source_states prefix.
  exec("CREATE TRIGGER no_new_calendars BEFORE INSERT ON calendar_source_state "
       "BEGIN SELECT RAISE(ABORT, 'full'); END");
  const auto outcome = reconcile();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(
      outcome.error(),
      (CalendarError{"seed_calendar_source_states: Failed to insert calendar_source_state: full",
                     CalendarErrorKind::Unexpected}));
  EXPECT_FALSE(status().last_reconciled_at);
}

} // namespace
} // namespace vorma::app::calendar
