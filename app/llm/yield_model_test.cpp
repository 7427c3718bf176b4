/*
 * Checks when the built-in model server yields to a recording and when it stays. The recency rule
 * is tested alone with a stub and fixed time points; the other tests start a server through the
 * fixture, arrange the summary slot or the idle manager, call the yield and then look at the
 * server, its generation, the log and the activity rows.
 */
#include "app/llm/yield_model.h"

#include <gtest/gtest.h>

#include "app/llm/summarization_queue.h"
#include "app/llm/testing/local_model_fixture.h"

namespace vorma::app::llm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Answers with whatever the test last stored, so one registered instance can change its mind
// between two yields.
struct StubIdleManager final : IdleManagerView {
  std::optional<Clock::time_point> stopped_at() const override { return stopped; }
  std::uint32_t uses_in_progress() const override { return uses; }
  std::optional<Clock::time_point> stopped;
  std::uint32_t uses = 0;
};

TEST(ModelStoppedRecently, CountsWholeSecondsSinceTheStop) {
  const Clock::time_point now = Clock::now();
  struct Case {
    const char* what;
    std::optional<Clock::time_point> stopped;
    bool recent;
  };
  const Case cases[] = {
      {"never stopped", std::nullopt, false},
      {"9.9 s ago", now - 9900ms, true},
      {"10 s ago", now - 10s, false},
      {"a clock that went backwards", now + 5s, true},
  };
  for (const Case& c : cases) {
    StubIdleManager idle;
    idle.stopped = c.stopped;
    EXPECT_EQ(model_stopped_recently(idle, now), c.recent) << c.what;
  }
}

class YieldModel : public testing::LocalModelTest {
protected:
  void SetUp() override {
    LocalModelTest::SetUp();
    install();
  }

  void start_server() {
    // Starts under the current generation, read just before the call, because a stop moves it on.
    const auto outcome = spawn_llama_server(*server_, server_->generation());
    ASSERT_TRUE(std::holds_alternative<LlamaStarted>(outcome));
  }

  void run(SummaryTrigger trigger, bool chapter_run = false) {
    auto& state = *state_->summary_queue;
    auto slot = state.lock_slot();
    slot->running = state.new_run_record("m1", chapter_run, trigger);
  }
  void free_slot() { state_->summary_queue->lock_slot()->running.reset(); }

  std::string stop_rows() {
    return rows("SELECT reason, label, provider, dataFlow FROM activity ORDER BY id");
  }
};

TEST_F(YieldModel, ARunningServerStopsForAutomaticRunsOnly) {
  struct Case {
    const char* what;
    std::optional<SummaryTrigger> running;
    bool chapter_run;
    bool stops;
  };
  const Case cases[] = {
      {"no run", std::nullopt, false, true},
      {"an automatic run", SummaryTrigger::Automatic, false, true},
      {"a queued automatic run", SummaryTrigger::Queued, false, true},
      {"a manual run", SummaryTrigger::Manual, false, false},
      {"a queued manual run", SummaryTrigger::QueuedManual, false, false},
      {"a retry", SummaryTrigger::Retry, false, false},
      {"a chapter regeneration", SummaryTrigger::Automatic, true, false},
  };
  // The server is carried from row to row: one that was kept is used again, one that was stopped
  // is started anew. The first three rows stop it, which gives the three activity rows below.
  for (const Case& c : cases) {
    if (!llama_server_is_running(*server_)) start_server();
    // Empties the slot, so that a row without a run does not inherit the record of the row before.
    free_slot();
    if (c.running) run(*c.running, c.chapter_run);
    logs_.clear();
    yield_model(app_, /*force=*/false);
    EXPECT_EQ(llama_server_is_running(*server_), !c.stops) << c.what;
    EXPECT_EQ(logs_.contains("Recording live: stopping the built-in model"), c.stops) << c.what;
  }
  // One row per stop.
  EXPECT_EQ(stop_rows(), "server-stop-recording|Built-in|Built-in|local;"
                         "server-stop-recording|Built-in|Built-in|local;"
                         "server-stop-recording|Built-in|Built-in|local");
}

TEST_F(YieldModel, TheIdleManagerKeepsAModelItJustStoppedOrThatIsInUse) {
  auto idle = std::make_shared<StubIdleManager>();
  app_.manage<IdleManagerView>(idle);
  start_server();

  idle->stopped = Clock::now() - 3s;
  // Forced and still kept: the idle manager's answer comes before force is considered.
  yield_model(app_, /*force=*/true);
  EXPECT_TRUE(llama_server_is_running(*server_));

  // 60 s is well past the 10 s limit, so only the use in progress can keep the server now.
  idle->stopped = Clock::now() - 60s;
  idle->uses = 1;
  yield_model(app_, /*force=*/true);
  EXPECT_TRUE(llama_server_is_running(*server_));

  idle->uses = 0;
  // With both reasons gone, an unforced yield is enough to stop a running server.
  yield_model(app_, /*force=*/false);
  EXPECT_FALSE(llama_server_is_running(*server_));
}

TEST_F(YieldModel, AStoppedServerIsStoppedAgainOnlyWhenForced) {
  // The server is installed but not started here, so a change of generation is the only trace a
  // stop leaves.
  const auto generation = server_->generation();
  yield_model(app_, /*force=*/false);
  EXPECT_EQ(server_->generation(), generation);

  yield_model(app_, /*force=*/true);
  EXPECT_EQ(server_->generation(), generation + 1); // a start in flight is abandoned
  EXPECT_EQ(stop_rows(), "");                        // nothing ran, nothing to record
  EXPECT_FALSE(logs_.contains("Recording live"));
}

} // namespace
} // namespace vorma::app::llm
