/*
 * Tests polling at three levels: the start and its slot, the interval computed from the local
 * hour, and the loop's cycles. The start tests use a real `Runtime` and drain it before they look
 * at logs and events. The loop tests replace the timer with `ManualClock`, so each further cycle
 * runs on the test's own thread when `run_next` is called. Tests that depend on the hour pin the
 * zone to Tokyo, which makes their results the same on any machine.
 */
#include "app/calendar/polling.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <date/date.h>
#include <vector>

#include "app/boot/tasks.h"
#include "app/calendar/testing/registry_entries.h"
#include "app/calendar/testing/sync_fixture.h"
#include "app/frame/runtime.h"
#include "app/frame/testing/runtime_drain.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::calendar {
namespace {

using testing::entry_of;

constexpr std::string_view kStarted = "Calendar polling started";
constexpr std::string_view kSkipped =
    "Calendar polling skipped — no providers active on this build";

class PollingStart : public ::testing::Test {
protected:
  // Without a database the cycles sync nothing and only announce the status, which is enough to
  // see whether a task ran.
  void start() { start_calendar_polling(app, registry, nullptr, nullptr); }
  // Counts whole messages, not substrings, so a second start shows up as 2.
  std::size_t lines(std::string_view text) const {
    std::size_t n = 0;
    for (const auto& line : logs.lines())
      n += line.message == text;
    return n;
  }
  bool polling() const { return registry->status_snapshot().polling; }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  // Built from `shell` and `runtime`, so it has to be declared after both.
  AppHandle app{shell, runtime};
  std::shared_ptr<ProviderRegistry> registry = std::make_shared<ProviderRegistry>(nullptr);
  vorma::testing::LogCapture logs;
};

TEST_F(PollingStart, EmptyRegistryIsSkipped) {
  start();
  app::testing::drain(runtime);
  EXPECT_EQ(lines(kSkipped), 1u);
  EXPECT_EQ(lines(kStarted), 0u);
  EXPECT_FALSE(polling());
  // The slot was never filled, so a later start with a connection is still possible.
  EXPECT_FALSE(registry->polling_slot().finished);
  EXPECT_TRUE(shell.emitted().empty());
}

TEST_F(PollingStart, RepeatedCallsStartOneTask) {
  registry->register_provider(entry_of("c1", "google"));
  start();
  start();
  app::testing::drain(runtime);
  EXPECT_EQ(lines(kStarted), 1u);
  EXPECT_TRUE(polling());
  ASSERT_TRUE(registry->polling_slot().finished);
  EXPECT_FALSE(registry->polling_slot().finished->load()) << "the loop stays until shutdown";
  // The permission check found no calendar store, so no `calendar:permission`;
  // the first cycle ran at once and announced the status.
  EXPECT_EQ(shell.emitted_text(),
            (std::vector<std::string>{
                R"(calendar:status {"polling":true,"lastSyncedAt":null,"lastError":null})"}));
}

// The callers race for the slot's mutex. The first to get it fills the slot, and the others then
// find a flag that reads false and return without logging.
TEST_F(PollingStart, ConcurrentCallsStartOneTask) {
  registry->register_provider(entry_of("c1", "microsoft"));
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([this] { start(); });
  for (auto& caller : callers)
    caller.join();
  app::testing::drain(runtime);
  EXPECT_EQ(lines(kStarted), 1u);
}

TEST_F(PollingStart, TaskThatEndedIsReplaced) {
  registry->register_provider(entry_of("c1", "google"));
  start();
  // Sets the flag by hand, as a failed loop would, so the second start has to see the slot as
  // free.
  registry->polling_slot().finished->store(true);
  start();
  app::testing::drain(runtime);
  EXPECT_EQ(lines(kStarted), 2u);
  // The slot now holds the second task's flag; the one set to true above was replaced, not reset.
  EXPECT_FALSE(registry->polling_slot().finished->load());
}

TEST_F(PollingStart, BootTaskStartsTheStatesRegistry) {
  registry->register_provider(entry_of("c1", "google"));
  boot::calendar_polling_task(app, nullptr, nullptr, boot::calendar_polling_start(registry));
  EXPECT_EQ(lines(kStarted), 1u);

  // Without a registry (no library) the start is skipped, never a crash.
  boot::calendar_polling_task(app, nullptr, nullptr, boot::calendar_polling_start(nullptr));
  EXPECT_EQ(lines(kSkipped), 1u);
}

// Pins the local zone for one test: Tokyo keeps UTC+9 all year.
class TokyoTime {
public:
  TokyoTime() {
    // An unset `TZ` leaves `previous_` empty, so the destructor removes the variable again instead
    // of setting it to an empty string.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", "Asia/Tokyo", 1);
  }
  ~TokyoTime() {
    if (previous_)
      setenv("TZ", previous_->c_str(), 1);
    else
      unsetenv("TZ");
  }
  // Seconds since the epoch of 2026-03-02 at hh:mm local time.
  static double at(int hours, int minutes, int seconds = 0) {
    // Nine hours are taken off to get UTC, which may fall on the day before: 07:00 in Tokyo is
    // 22:00 UTC on 1 March, and 00:30 is 15:30 UTC.
    const auto utc = date::sys_days{date::year{2026} / 3 / 2} + std::chrono::hours(hours - 9) +
                     std::chrono::minutes(minutes) + std::chrono::seconds(seconds);
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::seconds>(utc.time_since_epoch()).count());
  }

private:
  std::optional<std::string> previous_;
};

settings::CalendarSettings polling_every(std::uint64_t seconds) {
  settings::CalendarSettings settings;
  settings.polling_interval_secs = seconds;
  return settings;
}

TEST(PollCycleInterval, DaytimeCapsTheConfiguredInterval) {
  TokyoTime zone;
  struct Case {
    std::uint64_t configured;
    int hour, minute, second;
    long expected;
  };
  // The rows sit on both edges of the daytime window: 06:59:59 and 19:00:00 keep the configured
  // value, while 07:00:00 and 18:59:59 are cut to 120 s.
  const Case cases[] = {
      {300, 10, 0, 0, 120},    {300, 6, 59, 59, 300},  {300, 7, 0, 0, 120},    {300, 19, 0, 0, 300},
      {3600, 18, 59, 59, 120}, {3600, 19, 0, 0, 3600}, {3600, 0, 30, 0, 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(
        fmt::format("{} s at {:02}:{:02}:{:02}", c.configured, c.hour, c.minute, c.second));
    EXPECT_EQ(
        poll_cycle_interval(TokyoTime::at(c.hour, c.minute, c.second), polling_every(c.configured)),
        std::chrono::seconds(c.expected));
    // Checked separately, so a wrong interval can be told apart from a wrong zone conversion.
    EXPECT_EQ(local_hour_at(TokyoTime::at(c.hour, c.minute, c.second)), c.hour);
  }
}

// A clock whose timer keeps the next cycle for the test to run.
struct ManualClock {
  double now = 0;
  std::vector<std::chrono::seconds> waits;
  std::vector<std::function<void()>> pending;

  // Both functions hold `this`, so the `ManualClock` must neither move nor be destroyed while the
  // loop can still call them.
  PollClock clock() {
    return PollClock{.now = [this] { return now; },
                     .after =
                         [this](std::chrono::seconds delay, std::function<void()> next) {
                           waits.push_back(delay);
                           pending.push_back(std::move(next));
                         }};
  }
  void run_next() {
    ASSERT_FALSE(pending.empty());
    // Taken out of the queue before it runs, because the cycle adds its successor to `pending`
    // while it is running.
    auto next = std::move(pending.front());
    pending.erase(pending.begin());
    next();
  }
};

// Drives the real loop over the fixture's connection `c1`, with time standing still until a test
// changes `manual.now`.
class PollLoop : public testing::SyncTest {
protected:
  // No settings store is passed, so the default interval applies, which is 300 s outside the
  // daytime window.
  void start_loop() {
    calendar_poll_loop(app, registry, pool_, nullptr, std::make_shared<std::atomic<bool>>(false),
                       manual.clock());
  }
  // Writes the time of the last reconcile relative to the manual clock, under the same mutex that
  // the loop takes to read it.
  void reconciled_ago(double seconds) {
    std::lock_guard lock(entry.status->mutex);
    entry.status->status.last_reconciled_at = manual.now - seconds;
  }
  std::size_t count(std::string_view event) const {
    std::size_t n = 0;
    for (const auto& e : shell.emitted())
      n += e.event == event;
    return n;
  }
  ManualClock manual;
};

TEST_F(PollLoop, FirstCycleRunsAtOnceThenSleepsByTheLocalHour) {
  TokyoTime zone;
  manual.now = TokyoTime::at(10, 0);
  start_loop();
  EXPECT_EQ(provider->calendar_lists(), 1) << "the first cycle reconciles every connection";
  EXPECT_EQ(count("calendar:status"), 1u);
  EXPECT_EQ(manual.waits, std::vector<std::chrono::seconds>{std::chrono::seconds(120)});

  // The time has to move before `run_next`, since both the cycle and the wait computed after it
  // read the clock. At 19:00 the cap no longer applies, so the second wait is 300 s.
  manual.now = TokyoTime::at(19, 0);
  manual.run_next();
  EXPECT_EQ(manual.waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(120),
                                                             std::chrono::seconds(300)}));
  EXPECT_EQ(count("calendar:status"), 2u);
}

TEST_F(PollLoop, CalendarListIsReadHourly) {
  manual.now = now_seconds();
  reconciled_ago(3599);
  start_loop();
  EXPECT_EQ(provider->calendar_lists(), 0) << "reconciled 3599 s ago: skipped";
  EXPECT_TRUE(logged("Calendar [google/c1]: no calendars to sync, skipping"))
      << "the events are synced all the same";

  // The clock stays put and the last reconcile is moved back instead; at exactly 3600 s it is due.
  reconciled_ago(3600);
  manual.run_next();
  EXPECT_EQ(provider->calendar_lists(), 1);
}

TEST_F(PollLoop, UnthrottledProviderIsReconciledEveryCycle) {
  provider->unthrottled = true;
  manual.now = now_seconds();
  // One second would be far too recent for a throttled provider, yet both cycles read the list.
  reconciled_ago(1);
  start_loop();
  manual.run_next();
  EXPECT_EQ(provider->calendar_lists(), 2);
}

TEST_F(PollLoop, FailedReconcileIsLoggedByKindAndTheSyncStillRuns) {
  // The failure is returned as an error, not thrown, which is why the sync of the same cycle still
  // follows.
  provider->list_failure = CalendarError{"HTTP 500: down", CalendarErrorKind::FetchFailed};
  manual.now = now_seconds();
  start_loop();
  EXPECT_TRUE(logs.contains(
      "Calendar [google/c1]: calendarList refresh failed (will retry next cycle): HTTP 500: down"));
  EXPECT_TRUE(logged("Calendar [google/c1]: no calendars to sync, skipping"));
  EXPECT_FALSE(status().last_reconciled_at) << "retried next cycle";

  // A calendar store without permission: a debug line only.
  auto store = std::make_shared<testing::EventProvider>();
  store->permission = CalendarPermission::Denied;
  registry->register_provider(testing::entry_of("k1", "eventKit", store));
  manual.run_next();
  // The text alone would not do: the flag turns true only if the message was logged at debug
  // level.
  bool skipped_at_debug = false;
  for (const auto& line : logs.lines())
    if (line.message ==
        "Calendar [eventKit/k1]: calendarList refresh skipped: calendar access not granted")
      skipped_at_debug = line.level == log::Level::Debug;
  EXPECT_TRUE(skipped_at_debug);
  EXPECT_EQ(store->calendar_lists(), 0);
  EXPECT_TRUE(logged("Calendar: EventKit not authorized, skipping connection k1"));
}

// The pruned id passes from the reconcile through the cycle's shared outcome, so the single report
// at the end names it once, after the invalidation and before the status.
TEST_F(PollLoop, PrunedMeetingsAreAnnouncedOnceAfterTheCycle) {
  add_calendar("gone", "Gone");
  exec("INSERT INTO meeting (id, title, startedAt, state, source, calendarConnectionId, "
       "calendarId) VALUES ('m1', 'a', 10, 'scheduled', 'calendar', 'c1', 'gone')");
  manual.now = now_seconds();
  start_loop();
  EXPECT_TRUE(logged("Calendar [google/c1]: calendarList reconciled (pruned 1 meeting(s))"));
  const auto sent = events();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], R"(db:invalidated {"domains":["upcoming","meetingChrome"]})");
  EXPECT_EQ(sent[1], R"(meeting:gone "m1")");
  EXPECT_TRUE(sent[2].starts_with("calendar:status ")) << sent[2];
}

TEST_F(PollLoop, NoConnectionStillChecksAnnouncesAndSleeps) {
  // Removes the fixture's only connection. An emptied registry stops a new start, but a loop
  // already running keeps its rhythm, as the one recorded wait shows.
  registry->remove_provider("c1");
  manual.now = now_seconds();
  start_loop();
  EXPECT_EQ(count("calendar:status"), 1u);
  EXPECT_EQ(count("db:invalidated"), 0u);
  EXPECT_EQ(manual.waits.size(), 1u);
}

} // namespace
} // namespace vorma::app::calendar
