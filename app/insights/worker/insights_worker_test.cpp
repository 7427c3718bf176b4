#include "app/insights/worker/insights_worker.h"

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/insights/testing/insight_library.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::insights {
namespace {

using std::chrono::milliseconds;

// Waits and blocking work that happen only when the test says so.
class SteppedScheduler {
public:
  boot::TaskScheduler scheduler() {
    return {[this](milliseconds delay, std::function<void()> task) {
              timers_.push_back({delay, std::move(task)});
            },
            [this](std::function<void()> job) { jobs_.push_back(std::move(job)); }};
  }

  // The delays of every wait armed so far, in order.
  std::vector<milliseconds> waits() const {
    std::vector<milliseconds> out;
    for (const auto& timer : timers_)
      out.push_back(timer.first);
    return out;
  }
  // Lets the `index`th wait run out.
  void elapse(std::size_t index) { timers_.at(index).second(); }
  std::size_t queued_jobs() const { return jobs_.size(); }
  // Runs the first queued piece of blocking work.
  void run_job() {
    ASSERT_FALSE(jobs_.empty());
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    job();
  }

private:
  std::vector<std::pair<milliseconds, std::function<void()>>> timers_;
  std::deque<std::function<void()>> jobs_;
};

class InsightsWorkerTest : public testing::InsightLibrary {
protected:
  InsightsWorkerTest() : runtime_(1, 1), app_(shell_, runtime_) {}

  void SetUp() override {
    InsightLibrary::SetUp();
    speaker("s1");
    ended_meeting("m1", 1000, 1600);
    line("m1", "s1", 0, 2, "hello there");
    ended_meeting("m2", 2000, 2600);
    line("m2", std::nullopt, 0, 4, "anyone?");
    dictation("d1", 900, 12, 3000, "Mail");
  }

  void start() { wake_ = insights_worker_loop(app_, {pool_, stepped_.scheduler(), {}}); }

  std::vector<std::string> invalidations() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      if (e.event == "db:invalidated") out.push_back(e.payload.dump());
    return out;
  }

  static std::vector<milliseconds> waits(std::initializer_list<int> seconds) {
    std::vector<milliseconds> out;
    for (int s : seconds)
      out.push_back(std::chrono::seconds(s));
    return out;
  }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  SteppedScheduler stepped_;
  std::shared_ptr<database::InsightsWake> wake_;
};

const std::string kChanged = R"({"domains":["insights","meetings"]})";

TEST_F(InsightsWorkerTest, FirstCycleFillsTheLibraryAndTheCycleItWakesFindsNothing) {
  clear_queue(); // a library whose meetings nobody queued
  start();
  EXPECT_EQ(stepped_.waits(), waits({10}));
  EXPECT_EQ(stepped_.queued_jobs(), 0u);
  EXPECT_EQ(app_.managed<database::InsightsWake>(), wake_);

  stepped_.elapse(0);
  stepped_.run_job();
  EXPECT_EQ(rows("SELECT meetingId, wordCount FROM insight_meeting ORDER BY 1"), "m1|2;m2|1");
  EXPECT_EQ(rows("SELECT slotStart, targetApp, dictationCount FROM insight_dictation_bucket"),
            "900|Mail|1");
  EXPECT_EQ(rows("SELECT value FROM insight_state"), "1");
  EXPECT_EQ(rows("SELECT count(*) FROM insight_dirty"), "0");
  EXPECT_EQ(invalidations(), std::vector<std::string>{kChanged});

  // Its own broadcast woke it: the next cycle comes without a wait.
  EXPECT_EQ(stepped_.waits(), waits({10}));
  stepped_.run_job();
  EXPECT_EQ(invalidations().size(), 1u);
  EXPECT_EQ(stepped_.waits(), waits({10, 30}));
  EXPECT_EQ(stepped_.queued_jobs(), 0u);
}

TEST_F(InsightsWorkerTest, AWakeEndsTheWaitAndTheWaitsOwnEndThenDoesNothing) {
  start();
  wake_->wake();
  wake_->wake(); // already working: remembered once
  ASSERT_EQ(stepped_.queued_jobs(), 1u);
  stepped_.run_job(); // changes rows, its broadcast wakes it again
  stepped_.run_job();
  EXPECT_EQ(stepped_.waits(), waits({10, 30}));
  // The first wait ran out after the wake had ended it.
  stepped_.elapse(0);
  EXPECT_EQ(stepped_.queued_jobs(), 0u);
  stepped_.elapse(1);
  EXPECT_EQ(stepped_.queued_jobs(), 1u);
}

TEST_F(InsightsWorkerTest, WakesWhileWorkingShortenOnlyTheNextWait) {
  clear_queue();
  exec("INSERT INTO insight_state (key, value) VALUES ('version', '1')");
  start();
  stepped_.elapse(0);
  ASSERT_EQ(stepped_.queued_jobs(), 1u);
  for (int i = 0; i < 3; ++i)
    wake_->wake();
  stepped_.run_job(); // nothing queued: no broadcast
  EXPECT_TRUE(invalidations().empty());
  EXPECT_EQ(stepped_.waits(), waits({10}));
  ASSERT_EQ(stepped_.queued_jobs(), 1u);
  stepped_.run_job();
  EXPECT_EQ(stepped_.waits(), waits({10, 30}));
  EXPECT_EQ(stepped_.queued_jobs(), 0u);
}

TEST_F(InsightsWorkerTest, AFailedPreparationIsRetriedWhileTheRefreshRuns) {
  exec("CREATE TEMP TRIGGER no_version BEFORE INSERT ON insight_state "
       "BEGIN SELECT RAISE(ABORT, 'no room'); END");
  vorma::testing::LogCapture logs;
  start();
  stepped_.elapse(0);
  stepped_.run_job();
  EXPECT_TRUE(logs.contains("Insights preparation failed: Failed to write insights version: "
                            "no room"));
  // The triggers had queued both meetings: the drain still computed them.
  EXPECT_EQ(rows("SELECT meetingId FROM insight_meeting ORDER BY 1"), "m1;m2");
  EXPECT_EQ(rows("SELECT count(*) FROM insight_dictation_bucket"), "0");
  EXPECT_EQ(invalidations(), std::vector<std::string>{kChanged});

  exec("DROP TRIGGER no_version");
  stepped_.run_job();
  EXPECT_EQ(rows("SELECT value FROM insight_state"), "1");
  EXPECT_EQ(rows("SELECT count(*) FROM insight_dictation_bucket"), "1");

  // Prepared once, it is not prepared again.
  exec("DELETE FROM insight_state");
  stepped_.elapse(1);
  stepped_.run_job();
  EXPECT_EQ(rows("SELECT count(*) FROM insight_state"), "0");
}

TEST_F(InsightsWorkerTest, FailuresAreLoggedAndTheLoopGoesOn) {
  exec("DROP TABLE insight_dirty");
  vorma::testing::LogCapture logs;
  start();
  stepped_.elapse(0);
  stepped_.run_job();
  EXPECT_TRUE(logs.contains("Insights preparation failed: Failed to queue meetings for "
                            "insights: no such table: insight_dirty"));
  EXPECT_TRUE(logs.contains("Insights drain failed: Failed to prepare dirty scan: no such "
                            "table: insight_dirty"));
  EXPECT_TRUE(invalidations().empty());
  EXPECT_EQ(stepped_.waits(), waits({10, 30}));
}

} // namespace
} // namespace vorma::app::insights
