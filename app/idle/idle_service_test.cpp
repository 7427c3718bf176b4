/*
 * Tests that the idle manager is registered and started once, that the hooks cope without it, and
 * that the tick thread runs and stops. The fixture tests go through the application handle and
 * read the log, while the two ticker tests build a manager directly and drive the thread alone.
 */
#include "app/idle/idle_service.h"

#include <thread>

#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/download/download_state.h"
#include "app/frame/state.h"
#include "app/llm/yield_model.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::idle {
namespace {

using namespace std::chrono_literals;

class IdleService : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    auto settings = settings::default_settings();
    settings.warm_policy = {.llm = settings::LlmWarmPolicy::KeepWarm, .idle_threshold_secs = 600};
    // Replaced before a test registers the manager, which takes its settings pointer from the
    // state at that moment; the 600 above is the number the log line must show.
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", settings);
  }
};

TEST_F(IdleService, StartsTheTickOnceAndLogsThePolicy) {
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(start_idle_manager(app_));
  EXPECT_TRUE(logs.contains(
      "IdleManager started — llm=KeepWarm, idle_threshold_secs=600, tick interval 30s"));
  const auto manager = app_.managed<IdleManager>();
  ASSERT_TRUE(manager);
  // The recording's yield reads the same manager.
  EXPECT_EQ(app_.managed<llm::IdleManagerView>(), manager);
  EXPECT_TRUE(app_.managed<IdleTicker>());

  // Leaves only what the second call writes.
  logs.clear();
  ASSERT_TRUE(start_idle_manager(app_));
  EXPECT_FALSE(logs.contains("IdleManager started"));
  EXPECT_EQ(register_idle_manager(app_, *state_), manager);
}

TEST_F(IdleService, WithoutAManagerTheHooksDoNothing) {
  on_import_started(app_);
  EXPECT_FALSE(app_.managed<IdleManager>());
  EXPECT_EQ(model_download_status(*state_).status, DownloadPhase::Status::Idle);
}

TEST(IdleTicker, TicksUntilStopped) {
  auto store = std::make_shared<settings::SettingsStore>(
      std::filesystem::temp_directory_path() / "vorma-idle-ticker-never-written.json",
      settings::default_settings()); // evictOnIdle
  auto manager = std::make_shared<IdleManager>(IdleManagerParts{.settings = store});
  auto ticker = IdleTicker::start(manager, 1ms);
  ASSERT_TRUE(ticker) << ticker.error().message;
  // The first idle tick starts the count; wait for it, however slow the machine.
  for (int i = 0; i < 10000 && !manager->idle_since(); ++i)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(manager->idle_since());
  (*ticker)->stop();
  // With the thread joined nothing starts the count again, so it must still be empty at the end; a
  // live 1 ms tick could set it anew.
  manager->clear_idle_since();
  (*ticker)->stop(); // a second stop is harmless
  EXPECT_FALSE(manager->idle_since());
}

TEST(IdleTicker, StoppingWakesALongSleep) {
  auto ticker = IdleTicker::start(std::make_shared<IdleManager>(IdleManagerParts{}), kTickInterval);
  ASSERT_TRUE(ticker);
  // Drops the last owner, so the destructor stops the thread; without the wake the join could last
  // up to the 30 s interval.
  ticker->reset(); // joins at once rather than after the interval
}

} // namespace
} // namespace vorma::app::idle
