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

constexpr std::string_view kStopped = "agent: the ear's presence worker has stopped";

class HeardWorker final : public PresenceWorker {
public:
  void hold_for_upcoming(bool) override {}
  bool wake(PresenceReason reason) override {
    heard.push_back(reason);
    return running;
  }
  std::vector<PresenceReason> heard;
  bool running = true;
};

class PresenceWake : public ::testing::Test {
protected:
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
};

TEST_F(PresenceWake, WithoutAWorkerNothingIsLogged) {
  ::vorma::testing::LogCapture logs;
  wake_presence_worker(app, PresenceReason::Ended);
  EXPECT_FALSE(logs.contains(kStopped));
}

TEST_F(PresenceWake, TheRegisteredWorkerHearsTheReasonAndAStoppedOneIsLogged) {
  auto worker = std::make_shared<HeardWorker>();
  app.manage<PresenceWorker>(worker);
  ::vorma::testing::LogCapture logs;
  wake_presence_worker(app, PresenceReason::Used);
  EXPECT_FALSE(logs.contains(kStopped));

  worker->running = false;
  wake_presence_worker(app, PresenceReason::Ended);
  EXPECT_EQ(worker->heard, (std::vector{PresenceReason::Used, PresenceReason::Ended}));
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].level, log::Level::Error);
  EXPECT_EQ(logs.lines()[0].message, kStopped);
}

} // namespace
} // namespace vorma::app::agent_window
