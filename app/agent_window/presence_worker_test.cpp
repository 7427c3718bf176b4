/*
 * Checks the text of presence reasons, then sends reasons and jobs through a handle without a
 * worker and through one with a recording worker. Log lines are captured, so a refusal shows as an
 * error and a delivery as silence.
 */
#include "app/agent_window/presence_worker.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

// Repeats the text of the implementation, whose own constant is local to its file; the two must
// change together.
constexpr std::string_view kStopped = "agent: the ear's presence worker has stopped";

// Records what reaches it before answering, so a call is heard even when `running` is false and
// the sender gets a refusal. Jobs are dropped without being run; only their labels are kept.
class HeardWorker final : public PresenceWorker {
public:
  void hold_for_upcoming(bool) override {}
  bool wake(PresenceReason reason) override {
    heard.push_back(reason);
    return running;
  }
  bool send(std::string label, Job) override {
    labels.push_back(std::move(label));
    return running;
  }
  std::vector<PresenceReason> heard;
  std::vector<std::string> labels;
  bool running = true;
};

class PresenceWake : public ::testing::Test {
protected:
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
};

TEST(PresenceReasonText, NamesTheReasonAndItsFlag) {
  const std::vector<std::pair<PresenceReason, std::string>> cases = {
      {PresenceReason::Boot, "Boot"},
      {PresenceReason::switched(true), "Switched(true)"},
      {PresenceReason::kept(false), "Kept(false)"},
      {PresenceReason::Meeting, "Meeting"},
      {PresenceReason::Asked, "Asked"},
      {PresenceReason::Used, "Used"},
      {PresenceReason::Ended, "Ended"},
      {PresenceReason::reminder(true), "Reminder(true)"},
      {PresenceReason::Tick, "Tick"},
  };
  for (const auto& [reason, text] : cases)
    EXPECT_EQ(presence_reason_text(reason), text);
}

// The no-op worker inherits `wake` and `send` from the base class, which answer true, so the
// senders see no failure.
TEST_F(PresenceWake, WithoutAWorkerNothingIsLogged) {
  ::vorma::testing::LogCapture logs;
  wake_presence_worker(app, PresenceReason::Ended);
  send_presence_job(app, "menu", [](AppHandle&) {});
  EXPECT_FALSE(logs.contains(kStopped));
}

TEST_F(PresenceWake, TheRegisteredWorkerHearsReasonsAndJobsAndAStoppedOneIsLogged) {
  auto worker = std::make_shared<HeardWorker>();
  // Registered under the base type; the test keeps its own pointer to read the records and to flip
  // `running`.
  app.manage<PresenceWorker>(worker);
  ::vorma::testing::LogCapture logs;
  wake_presence_worker(app, PresenceReason::switched(false));
  send_presence_job(app, "hide", [](AppHandle&) {});
  EXPECT_FALSE(logs.contains(kStopped));

  worker->running = false;
  wake_presence_worker(app, PresenceReason::Ended);
  send_presence_job(app, "menu", [](AppHandle&) {});
  EXPECT_EQ(worker->heard, (std::vector{PresenceReason::switched(false), PresenceReason::Ended}));
  EXPECT_EQ(worker->labels, (std::vector<std::string>{"hide", "menu"}));
  // One line for each of the two refused calls; the earlier pair added none.
  ASSERT_EQ(logs.lines().size(), 2u);
  EXPECT_EQ(logs.lines()[0].level, log::Level::Error);
  EXPECT_EQ(logs.lines()[0].message, kStopped);
}

} // namespace
} // namespace vorma::app::agent_window
