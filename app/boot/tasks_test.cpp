/*
 * Steps the clean-up chain by hand and checks what each run logs, emits and schedules.
 * ManualScheduler takes the place of the runtime: the task under test queues its timers and jobs
 * there, and run_next() carries one of each out on the test's own thread. The parameterised suite
 * takes one run through each kind of outcome, and the last test follows two runs to show that the
 * chain survives a failure.
 */
#include "app/boot/tasks.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/json.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::boot {
namespace {

using namespace std::chrono_literals;
using shell::testing::FakeShell;

// Holds the task's timers and jobs until the test runs them.
class ManualScheduler {
public:
  // Keeps each delay ever asked for, including those already run, so a test can compare the whole
  // history.
  std::vector<std::chrono::milliseconds> delays;

  // The callables point back at this object, so it must outlive the task's use of them.
  TaskScheduler scheduler() {
    return TaskScheduler{
        [this](std::chrono::milliseconds delay, std::function<void()> task) {
          delays.push_back(delay);
          timers_.push_back(std::move(task));
        },
        [this](std::function<void()> job) { jobs_.push_back(std::move(job)); },
    };
  }
  // Lets the next wait pass and runs the database job it hands on.
  void run_next() {
    // A failed ASSERT leaves run_next() alone, not the calling test, which carries on with its own
    // checks.
    ASSERT_FALSE(timers_.empty());
    // Taken off the queue before it is called, so that pending_timers() counts just what is still
    // waiting.
    auto timer = std::move(timers_.front());
    timers_.pop_front();
    timer();
    ASSERT_EQ(jobs_.size(), 1u) << "each wait hands on exactly one job";
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // The job runs the clean-up and queues the following timer, so after this call one timer is
    // pending again.
    job();
  }
  std::size_t pending_timers() const { return timers_.size(); }

private:
  std::deque<std::function<void()>> timers_;
  std::deque<std::function<void()>> jobs_;
};

struct Sent {
  std::string event;
  Json payload;
  bool operator==(const Sent&) const = default;
};

class StaleCleanupTest : public ::testing::Test {
protected:
  // Reduces the shell's events to name and payload, in the order emitted, so that one comparison
  // covers content, count and order.
  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    for (const auto& e : shell.emitted())
      out.push_back({e.event, e.payload});
    return out;
  }

  FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  ManualScheduler timers;
};

// One clean-up result with the single log line and the events it must lead to; no events means the
// windows hear nothing.
struct OutcomeCase {
  std::string name;
  DeleteStaleScheduled clean;
  log::Level level;
  std::string line;
  std::vector<Sent> events;
};

class StaleCleanupOutcomeTest : public StaleCleanupTest,
                                public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(StaleCleanupOutcomeTest, ReportsTheRunAndSchedulesTheNextOneAnHourLater) {
  const OutcomeCase& c = GetParam();
  stale_cleanup_task(app, c.clean, timers.scheduler());
  // Starting the task sets a timer and does no more: the clean-up has not been called yet.
  EXPECT_EQ(timers.delays, std::vector<std::chrono::milliseconds>{10s});
  EXPECT_TRUE(shell.emitted().empty()) << "nothing runs before the first wait";

  // Created after the start, so that the one line expected below comes from the run itself.
  vorma::testing::LogCapture logs;
  timers.run_next();

  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].level, c.level);
  EXPECT_EQ(logs.lines()[0].target, "vorma_app");
  EXPECT_EQ(logs.lines()[0].message, c.line);
  EXPECT_EQ(sent(), c.events);
  // The second delay was asked for during the run, whatever its outcome, and its timer is the one
  // still pending.
  EXPECT_EQ(timers.delays, (std::vector<std::chrono::milliseconds>{10s, 3600s}));
  EXPECT_EQ(timers.pending_timers(), 1u);
}

// The lambda copies its arguments, so the callable outlives this call and gives the same answer at
// each run.
DeleteStaleScheduled cleans(std::vector<std::string> removed, std::uint64_t promoted) {
  return [=] { return Result<StaleScheduledCleanup>(StaleScheduledCleanup{removed, promoted}); };
}

Sent invalidated(std::vector<std::string> domains) {
  return {"db:invalidated", Json{{"domains", domains}}};
}
// The payload is the bare id string, not an object as for db:invalidated.
Sent gone(std::string id) { return {"meeting:gone", Json(id)}; }

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StaleCleanupOutcomeTest,
    ::testing::Values(
        OutcomeCase{"NothingToClean",
                    no_stale_scheduled_meetings(),
                    log::Level::Debug,
                    "Stale cleanup: nothing to clean",
                    {}},
        OutcomeCase{"TwoRemoved",
                    cleans({"m-1", "m-2"}, 0),
                    log::Level::Info,
                    "Stale cleanup: promoted 0 annotated, removed 2 scheduled meeting(s)",
                    {invalidated({"upcoming"}), gone("m-1"), gone("m-2")}},
        OutcomeCase{"OnePromoted",
                    cleans({}, 1),
                    log::Level::Info,
                    "Stale cleanup: promoted 1 annotated, removed 0 scheduled meeting(s)",
                    {invalidated({"upcoming", "meetings", "meetingChrome"})}},
        OutcomeCase{"PromotedAndRemoved",
                    cleans({"m-3"}, 2),
                    log::Level::Info,
                    "Stale cleanup: promoted 2 annotated, removed 1 scheduled meeting(s)",
                    {invalidated({"upcoming", "meetings", "meetingChrome"}), gone("m-3")}},
        OutcomeCase{"DatabaseError",
                    [] {
                      return Result<StaleScheduledCleanup>(
                          fail("Failed to delete stale scheduled meetings: disk I/O error"));
                    },
                    log::Level::Error,
                    "Stale cleanup failed: Failed to delete stale scheduled meetings: disk I/O "
                    "error",
                    {}},
        OutcomeCase{"RunThrows",
                    []() -> Result<StaleScheduledCleanup> { throw std::runtime_error("boom"); },
                    log::Level::Error,
                    "Stale cleanup task panicked: boom",
                    {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(StaleCleanupTest, AFailedRunDoesNotStopTheHourlyRuns) {
  int runs = 0;
  stale_cleanup_task(
      app,
      [&runs]() -> Result<StaleScheduledCleanup> {
        // The first call fails and later ones remove m-9, which makes the second run's events
        // distinguishable from the first's silence.
        if (++runs == 1) return fail("Failed to begin delete_stale_scheduled tx: locked");
        return StaleScheduledCleanup{{"m-9"}, 0};
      },
      timers.scheduler());

  timers.run_next();
  EXPECT_TRUE(shell.emitted().empty());
  timers.run_next();
  EXPECT_EQ(sent(), (std::vector<Sent>{invalidated({"upcoming"}), gone("m-9")}));
  // One delay from the start and one from each of the two runs; the failed run waits the same hour
  // as the good one, with no quicker retry.
  EXPECT_EQ(timers.delays, (std::vector<std::chrono::milliseconds>{10s, 3600s, 3600s}));
}

} // namespace
} // namespace vorma::app::boot
