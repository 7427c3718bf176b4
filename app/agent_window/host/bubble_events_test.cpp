// The bubble's events as the program sends them: a state sent starts the
// host's tick, which keeps refreshing the ear's look while something is timed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/host/core.h"
#include "app/agent_window/host/events.h"
#include "app/agent_window/trigger.h"
#include "app/agent_window/windows_host.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::agent_window {
namespace {

using namespace std::chrono_literals;

class BubbleEventsTest : public ::testing::Test {
protected:
  BubbleEventsTest() {
    state->assistant = AssistantHost::create(
        nullptr, {.assistant = true, .agent_window_enabled = true},
        [this](std::shared_ptr<AssistantDictationView>, std::shared_ptr<WakeSignal> tick) {
          host_tick = tick;
          controller = std::make_shared<AssistantWindows>(tick);
          return controller;
        });
    app.register_state(state);
    state->assistant->attach(app);
    shell::WindowOptions ear;
    ear.label = std::string(kEarLabel);
    shell.add_window(ear);
  }
  ~BubbleEventsTest() override {
    events.reset(); // stops the tick and joins its thread
    runtime.shutdown();
  }

  std::size_t looks_sent() const {
    std::size_t n = 0;
    for (const auto& e : shell.emitted())
      n += e.event == "agent:ear" && e.target == kEarLabel;
    return n;
  }
  bool looks_reach(std::size_t count) const {
    for (int i = 0; i < 500 && looks_sent() < count; ++i)
      std::this_thread::sleep_for(10ms);
    return looks_sent() >= count;
  }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<WakeSignal> host_tick;
  std::shared_ptr<AssistantWindows> controller;
  std::shared_ptr<HostEvents> events;
};

TEST_F(BubbleEventsTest, WhileAReplyWindowIsOpenTheLookIsRefreshedWithoutFurtherStates) {
  controller->window_parts()->listening->reply->open(std::nullopt, 15'000);
  events = bubble_events(host_tick);
  events->state(app, {TurnState::idle(), 1});
  // The first refresh comes with the state; the tick adds one at least
  // every half second while the window stays open.
  EXPECT_TRUE(looks_reach(4));
}

} // namespace
} // namespace vorma::app::agent_window
