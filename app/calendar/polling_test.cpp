#include "app/calendar/polling.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/boot/tasks.h"
#include "app/calendar/testing/registry_entries.h"
#include "app/frame/runtime.h"
#include "app/frame/testing/runtime_drain.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::calendar {
namespace {

using testing::entry_of;

constexpr std::string_view kStarted = "Calendar polling started";
constexpr std::string_view kSkipped =
    "Calendar polling skipped — no providers active on this build";

class PollingStart : public ::testing::Test {
protected:
  void start() { start_calendar_polling(app, registry, nullptr, nullptr); }
  std::size_t lines(std::string_view text) const {
    std::size_t n = 0;
    for (const auto& line : logs.lines())
      n += line.message == text;
    return n;
  }
  bool polling() const { return registry->status_snapshot().polling; }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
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
  // The permission check found no calendar store: nothing to announce.
  EXPECT_TRUE(shell.emitted().empty());
}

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
  registry->polling_slot().finished->store(true);
  start();
  app::testing::drain(runtime);
  EXPECT_EQ(lines(kStarted), 2u);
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

} // namespace
} // namespace vorma::app::calendar
