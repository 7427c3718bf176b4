// A fake shell with the assistant's windows for tests of the ear and the
// bubble: a clock that moves only when a wait is asked for, threads whose
// bodies the test runs itself, and the events the windows sent.
//
//   WindowRig rig;
//   auto ear = rig.add_ear({1614, 964, 290, 60});
//   rig.time.advance(std::chrono::milliseconds(120));
//   EXPECT_EQ(rig.events("agent:ear-fit"), (Strings{R"({"seq":1,...})"}));
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/agent_window/host/events.h"
#include "app/agent_window/window/parts.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::agent_window::testing {

using Strings = std::vector<std::string>;

// Time that passes only through the waits asked of it (or `advance`); each
// wait may run a step first, as if it happened meanwhile.
class FakeTime final : public Sleeper {
public:
  void sleep_for(std::chrono::milliseconds duration) override {
    std::function<void()> during;
    {
      std::lock_guard lock(mutex_);
      now_ += duration;
      waits_.push_back(duration);
      during = during_wait;
    }
    if (during) during();
  }
  void advance(std::chrono::milliseconds duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
  }
  SteadyTime now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

  std::function<void()> during_wait;

private:
  mutable std::mutex mutex_;
  SteadyTime now_{std::chrono::hours(1)};
  std::vector<std::chrono::milliseconds> waits_;
};

struct StartedThread {
  std::string name;
  std::function<void()> body;
};

class WindowRig {
public:
  WindowRig() : runtime(1, 1), app(shell, runtime) {
    for (WindowTiming* timing : {&parts->ear->timing, &parts->bubble->timing}) {
      timing->now = [this] { return time.now(); };
      timing->sleeper = &time;
      timing->start_thread = [this](std::string name, std::function<void()> body) -> Status {
        threads.push_back({std::move(name), std::move(body)});
        return {};
      };
    }
    shell.set_monitors({{"fake-0", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0}});
  }
  ~WindowRig() { runtime.shutdown(); }

  std::shared_ptr<shell::testing::FakeWindow> add_window(std::string_view label,
                                                         shell::Frame frame) {
    shell::WindowOptions options;
    options.label = std::string(label);
    options.x = frame.x;
    options.y = frame.y;
    options.width = frame.width;
    options.height = frame.height;
    return shell.add_window(options);
  }
  std::shared_ptr<shell::testing::FakeWindow> add_ear(shell::Frame frame) {
    return add_window(kEarLabel, frame);
  }
  std::shared_ptr<shell::testing::FakeWindow> add_bubble(shell::Frame frame) {
    return add_window(kBubbleLabel, frame);
  }
  // The payloads of `event` as compact JSON, in order, with their target.
  Strings events(std::string_view event) const {
    Strings out;
    for (const auto& e : shell.emitted())
      if (e.event == event) out.push_back(e.target.value_or("*") + " " + e.payload.dump());
    return out;
  }
  // Runs the bodies of the threads started so far, and those they start.
  void run_threads() {
    while (!threads.empty()) {
      auto body = std::move(threads.front().body);
      threads.erase(threads.begin());
      body();
    }
  }

  shell::testing::FakeShell shell;
  Runtime runtime;
  AppHandle app;
  FakeTime time;
  std::shared_ptr<WindowParts> parts = std::make_shared<WindowParts>();
  std::vector<StartedThread> threads;
};

} // namespace vorma::app::agent_window::testing
