// A dictation test world: a fake shell with one 1920 × 1080 monitor, a
// registered application state with a settings store (in a temporary folder)
// and a session registry, a clock whose time moves only by its sleeps and
// whose threads the test runs itself, and a hotkey registry over fake
// shortcuts.
//
//   DictationRig rig;
//   refuse_dictation_start(rig.app, *rig.manager, reason);
//   rig.clock->run_spawned();          // the 5 s dismissal, in virtual time
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/dictation/dictation_clock.h"
#include "app/dictation/dictation_driver.h"
#include "app/dictation/dictation_manager.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/hotkey/hotkey_registry.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/input/testing/fake_shortcuts.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::dictation::testing {

// Time moves only when someone sleeps (and never stops for a shutdown);
// spawned bodies wait for the test.
class FakeDictationClock final : public DictationClock {
public:
  Clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  bool sleep_for(std::chrono::milliseconds duration) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      now_ += duration;
      hook = on_sleep;
    }
    if (hook) hook();
    return true;
  }
  void spawn(std::function<void()> body) override {
    std::lock_guard lock(mutex_);
    spawned_.push_back(std::move(body));
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return spawned_.size();
  }
  // Runs the oldest spawned body (false when none is left).
  bool run_one() {
    std::function<void()> body;
    {
      std::lock_guard lock(mutex_);
      if (spawned_.empty()) return false;
      body = std::move(spawned_.front());
      spawned_.pop_front();
    }
    body();
    return true;
  }
  void run_spawned() {
    while (run_one()) {
    }
  }
  // Drops every spawned body unrun.
  void forget_spawned() {
    std::lock_guard lock(mutex_);
    spawned_.clear();
  }

  // Called after every sleep (set before the sleeper runs).
  std::function<void()> on_sleep;

private:
  std::mutex mutex_;
  Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);
  std::deque<std::function<void()>> spawned_;
};

struct DictationRig {
  explicit DictationRig(bool register_state = true) {
    state->session = std::make_shared<session::SessionRegistry>();
    state->settings = std::make_shared<settings::SettingsStore>(dir.path() / "settings.json",
                                                                settings::default_settings());
    if (register_state) app.register_state(state);
    app.manage<DictationClock>(clock);
    app.manage(registry);
  }
  ~DictationRig() {
    // A driver thread holds the manager: end it before the world goes.
    stop_dictation_driver(app);
    clock->forget_spawned();
    runtime.shutdown();
  }

  void set_settings(const std::function<void(settings::Settings&)>& change) {
    settings::Settings value = *state->settings->snapshot();
    change(value);
    state->settings =
        std::make_shared<settings::SettingsStore>(dir.path() / "settings.json", std::move(value));
  }
  // The emitted events named `event`, as compact JSON payloads.
  std::vector<std::string> payloads(std::string_view event) const {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted())
      if (e.event == event) out.push_back(e.payload.dump());
    return out;
  }
  std::shared_ptr<shell::testing::FakeWindow> panel() { return shell.fake_window("dictation"); }

  ::vorma::testing::TempFolder dir{"vorma-dictation"};
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<FakeDictationClock> clock = std::make_shared<FakeDictationClock>();
  std::shared_ptr<input::testing::FakeShortcuts> shortcuts =
      std::make_shared<input::testing::FakeShortcuts>();
  std::shared_ptr<hotkey::HotkeyRegistry> registry = std::make_shared<hotkey::HotkeyRegistry>(
      shortcuts, [](recording::HotkeyAction, recording::KeyState) {});
  std::shared_ptr<DictationManager> manager = dictation_manager(app);
};

} // namespace vorma::app::dictation::testing
