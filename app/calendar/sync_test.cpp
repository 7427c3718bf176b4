/*
 * Runs the sync functions against a test database, a scripted provider and an app whose emitted
 * events can be read back. The SyncCalendars tests add calendar rows, give the provider events or
 * failures, and compare the outcome with the connection's status, the stored rows, the provider's
 * recorded calls and the log. The SyncReport tests pass hand-made outcomes to report_sync_outcome
 * to pin down which events go out and in what order.
 */
#include "app/calendar/sync.h"

#include <gtest/gtest.h>

#include "app/calendar/testing/sync_fixture.h"
#include "app/text/sha256.h"
#include "vorma-core/clock.h"

namespace vorma::app::calendar {
namespace {

using testing::event_at;

// The overall status while no connection has synced yet. It is compared as text, so the order of
// the JSON keys counts.
constexpr std::string_view kIdleStatus =
    R"(calendar:status {"polling":false,"lastSyncedAt":null,"lastError":null})";

class SyncCalendars : public testing::SyncTest {
protected:
  // Calls sync_calendars directly and not through sync_now, so nothing is announced to the
  // windows.
  std::optional<CalendarUpsertOutcome> sync() {
    return sync_calendars(*registry, entry, pool(), settings::CalendarSettings{});
  }
  // One hour ahead, well inside the window of 168 hours that a sync asks for.
  double soon = now_seconds() + 3600;
};

TEST_F(SyncCalendars, UnselectedCalendarsSyncNothing) {
  add_calendar("holidays", "Holidays", false);
  EXPECT_FALSE(sync());
  EXPECT_TRUE(logged("Calendar [google/c1]: no calendars to sync, skipping"));
  EXPECT_TRUE(provider->events_calls().empty());

  // sync_now still announces the status, and nothing else.
  sync_now(app, *registry, pool(), "c1");
  EXPECT_EQ(events(), std::vector<std::string>{std::string(kIdleStatus)});
}

TEST_F(SyncCalendars, OneCalendarsErrorNeverStopsTheNext) {
  add_calendar("a-first", "A first");
  add_calendar("b-second", "B second");
  // The failing calendar is the one synced first. That order matters: the success of b-second then
  // clears the error that a-first left, while a failure in last place would remain in the status.
  provider->failures["a-first"] =
      CalendarError{"HTTP 429: slow down", CalendarErrorKind::QuotaExceeded};
  provider->events["b-second"] = {event_at("e1", soon)};

  const auto outcome = sync();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->created, 1u);
  const ConnectionStatus after = status();
  EXPECT_EQ(after.state, ConnectionState::Connected) << "the second calendar's success reconnects";
  EXPECT_FALSE(after.last_error) << "cleared by the later success";
  EXPECT_TRUE(after.last_synced_at);
  EXPECT_TRUE(logged("Calendar [google/c1] QuotaExceeded: HTTP 429: slow down"));
  // The stored row must agree with the state in memory.
  EXPECT_EQ(rows("SELECT status FROM calendar_connection"), "connected");
}

TEST_F(SyncCalendars, EveryCalendarFailingGivesNoneAndKeepsTheError) {
  add_calendar("work", "Work");
  provider->failures["work"] = CalendarError{"HTTP 401", CalendarErrorKind::TokenRefreshFailure};
  EXPECT_FALSE(sync());
  // With no later success, mark_synced never runs, so the state set by the error stands.
  EXPECT_EQ(status().state, ConnectionState::TokenExpired);
  ASSERT_TRUE(status().last_error);
  EXPECT_EQ(status().last_error->kind, CalendarErrorKind::TokenRefreshFailure);
}

TEST_F(SyncCalendars, CursorAndWindowReachTheProviderAndTheStampFollowsTheUpsert) {
  add_calendar("primary", "Work", true, true);
  // A known old cursor lets the test see it twice: sent to the provider, and then replaced by the
  // stamp.
  exec("UPDATE calendar_source_state SET syncCursor = 'cur-1'");
  ASSERT_TRUE(sync());
  const auto calls = provider->events_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].calendar_ids, std::vector<std::string>{"primary"});
  EXPECT_EQ(calls[0].cursor, "cur-1");
  EXPECT_EQ(calls[0].window_hours, 168.0);
  // This build's providers return no cursor: NULL replaces the old one.
  EXPECT_EQ(rows("SELECT syncCursor, lastFullSyncAt IS NOT NULL FROM calendar_source_state"),
            "NULL|1");
  // The calendar id is named by its digest, never in clear.
  for (const auto& line : logs.lines())
    EXPECT_EQ(line.message.find("primary"), std::string::npos) << line.message;
}

TEST_F(SyncCalendars, FailedUpsertIsAProcessFailureAndKeepsTheCursor) {
  add_calendar("work", "Work");
  exec("UPDATE calendar_source_state SET syncCursor = 'keep'");
  // The trigger aborts each insert into meeting, so the request succeeds and the first failure
  // comes from the upsert.
  exec(
      "CREATE TRIGGER no_meetings BEFORE INSERT ON meeting BEGIN SELECT RAISE(ABORT, 'full'); END");
  provider->events["work"] = {event_at("e1", soon)};

  EXPECT_FALSE(sync());
  ASSERT_TRUE(status().last_error);
  // The status holds the error that calendar_error_from_kind builds for this kind, although
  // report_error was given the database's own message.
  EXPECT_EQ(*status().last_error, calendar_error_from_kind(CalendarErrorKind::ProcessFailed));
  // The failed upsert returns before record_calendar_source_sync, the step that would have
  // overwritten this value.
  EXPECT_EQ(rows("SELECT syncCursor FROM calendar_source_state"), "keep");
}

TEST_F(SyncCalendars, TogetherProviderAsksOnceForEverySelectedCalendar) {
  provider->together = true;
  add_calendar("b", "Beta");
  // Added second but marked primary, so it must come before "b" in the request; "c" is not
  // selected and must be missing.
  add_calendar("a", "Alpha", true, true);
  add_calendar("c", "Gamma", false);
  // The provider has no events to give, yet the sync has a value: an upsert of an empty page still
  // counts as a success.
  ASSERT_TRUE(sync());
  const auto calls = provider->events_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].calendar_ids, (std::vector<std::string>{"a", "b"})) << "primary first";
}

TEST_F(SyncCalendars, ReplacedStatusIsNotReconnected) {
  add_calendar("work", "Work");
  {
    // The guard's block ends before sync(), because mark_synced locks the same mutex and would
    // otherwise wait for this thread forever.
    std::lock_guard lock(entry.status->mutex);
    entry.status->status.replaced = true;
    entry.status->status.state = ConnectionState::Revoked;
  }
  // A replaced connection still syncs its meetings; only the return to Connected is withheld.
  ASSERT_TRUE(sync());
  EXPECT_EQ(status().state, ConnectionState::Revoked);
}

TEST_F(SyncCalendars, UnknownConnectionGivesTheEmptyOutcome) {
  // No entry is registered under c9, so the function returns before it reaches a provider or the
  // database.
  const CalendarUpsertOutcome outcome =
      sync_connection(*registry, "c9", pool(), settings::CalendarSettings{});
  EXPECT_EQ(outcome, CalendarUpsertOutcome{});
  EXPECT_TRUE(logged("Calendar: sync_connection called with unknown id c9 — caller raced with a "
                     "failed connect"));
}

TEST_F(SyncCalendars, UnreadableCalendarListSyncsNothing) {
  // The list read fails (here: its table is gone), which counts as no calendars.
  exec("DROP TABLE calendar_source_state");
  // Two log lines follow from one failure: the list read reports it, and sync_calendars then sees
  // an empty list and skips.
  EXPECT_FALSE(sync());
  EXPECT_TRUE(logged("Calendar [google/c1]: failed to list calendars: "));
  EXPECT_TRUE(logged("Calendar [google/c1]: no calendars to sync, skipping"));
}

TEST(CalendarHash, IsTheDigestsFirstFourBytes) {
  EXPECT_EQ(calendar_hash("primary"), sha256_hex("primary", 4));
  // Four bytes at two hex digits each give eight characters.
  EXPECT_EQ(calendar_hash("primary").size(), 8u);
}

class SyncReport : public testing::SyncTest {};

TEST_F(SyncReport, ChangesAreAnnouncedBeforeTheStatus) {
  CalendarUpsertOutcome outcome;
  // The counters stay at zero, so this also shows that deleted ids alone make an outcome count as
  // changed.
  outcome.deleted_meeting_ids = {"m1", "m2"};
  report_sync_outcome(*registry, outcome, app);
  EXPECT_EQ(events(),
            (std::vector<std::string>{R"(db:invalidated {"domains":["upcoming","meetingChrome"]})",
                                      R"(meeting:gone "m1")", R"(meeting:gone "m2")",
                                      std::string(kIdleStatus)}));
}

TEST_F(SyncReport, NothingChangedAnnouncesOnlyTheStatus) {
  report_sync_outcome(*registry, CalendarUpsertOutcome{}, app);
  EXPECT_EQ(events(), std::vector<std::string>{std::string(kIdleStatus)});

  CalendarUpsertOutcome counted;
  counted.updated = 1;
  report_sync_outcome(*registry, counted, app);
  // The recorded events add up over the test: the first report left one status, and the second
  // adds the invalidation at index 1 and another status, which makes three. No meeting:gone
  // appears, as no ids were deleted.
  ASSERT_EQ(events().size(), 3u);
  EXPECT_EQ(events()[1], R"(db:invalidated {"domains":["upcoming","meetingChrome"]})");
}

} // namespace
} // namespace vorma::app::calendar
