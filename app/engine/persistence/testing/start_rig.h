// A recording-start rig: a migrated library, the session registry, settings,
// a speech engine whose readiness and session start the test decides, a
// manual timer for the parked start's timeout and a queue for the threads the
// begin and the resume spawn, so that no test sleeps.
//
//   StartRig rig;                       // derive a fixture from it
//   engine->ready = false;
//   manual_start(app, StartRequest::fresh(), {}, {}, StartOrigin::User);
//   timer.advance(std::chrono::seconds(241));
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"
#include "app/engine/persistence/start_hooks.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::engine::testing {

// Runs delayed tasks when the test moves its clock past their time.
class StartTimer {
public:
  DelayedRunner runner() {
    return [this](std::chrono::milliseconds delay, std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back({now_ + delay, std::move(task)});
    };
  }
  void advance(std::chrono::milliseconds by) {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(mutex_);
      now_ += by;
      for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (it->at <= now_) {
          due.push_back(std::move(it->task));
          it = tasks_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& task : due)
      task();
  }
  std::size_t armed() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

private:
  struct Task {
    std::chrono::milliseconds at;
    std::function<void()> task;
  };
  mutable std::mutex mutex_;
  std::chrono::milliseconds now_{0};
  std::vector<Task> tasks_;
};

// Spawned thread bodies by name; the test runs them when it wants.
class SpawnedBodies {
public:
  ThreadSpawner spawner() {
    return [this](std::string name, std::function<void()> body) {
      std::lock_guard lock(mutex_);
      bodies_.push_back({std::move(name), std::move(body)});
    };
  }
  // Runs (and forgets) every queued body of `name`; how many ran.
  int run(std::string_view name) {
    std::vector<std::function<void()>> picked;
    {
      std::lock_guard lock(mutex_);
      for (auto it = bodies_.begin(); it != bodies_.end();) {
        if (it->first == name) {
          picked.push_back(std::move(it->second));
          it = bodies_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& body : picked)
      body();
    return static_cast<int>(picked.size());
  }

private:
  std::mutex mutex_;
  std::deque<std::pair<std::string, std::function<void()>>> bodies_;
};

// Readiness and the session start are the test's. A start "goes live" the way
// the go-live does for the session: the staged meeting becomes the live one.
class StartEngine : public NullSpeechEngine {
public:
  bool is_ready() const override { return ready; }
  bool is_capturing_mic() const override { return capturing_mic; }
  Status start_session(SessionStartRequest request) override {
    {
      std::lock_guard lock(mutex);
      starts.push_back(request);
      calls.push_back("start_session");
    }
    if (!start_error.empty()) return fail("{}", start_error);
    if (go_live) {
      auto state = session->lock_session();
      if (state->starting_slot) {
        session::GoLive live;
        live.meeting_id = state->starting_slot->meeting_id;
        session::go_live(*state, live);
      }
    }
    return {};
  }
  void stop_session_any(StopReason reason) override {
    std::lock_guard lock(mutex);
    stops.push_back(reason);
  }
  std::vector<SessionStartRequest> started() {
    std::lock_guard lock(mutex);
    return starts;
  }

  std::shared_ptr<session::SessionRegistry> session;
  bool ready = true;
  bool go_live = true;
  bool capturing_mic = false;
  std::string start_error;
  std::mutex mutex;
  std::vector<SessionStartRequest> starts;
  std::vector<StopReason> stops;
  std::vector<std::string> calls; // shared with fakes that record their order
};

class StartRig : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    state->db = pool_;
    state->session = std::make_shared<session::SessionRegistry>();
    use_settings(settings::Settings{});
    engine->session = state->session;
    app.manage<SpeechEngine>(engine);
    app.manage(
        std::make_shared<StartHooks>(StartHooks{.run_after = timer.runner(),
                                                .park_timeout = std::chrono::seconds(240),
                                                .resume_wait_limit = std::chrono::milliseconds(20),
                                                .spawn_thread = threads.spawner()}));
    app.register_state(state);
  }

  void use_settings(settings::Settings value) {
    state->settings = std::make_shared<settings::SettingsStore>(
        settings_dir.path() / "settings.json", std::move(value));
  }

  void add_meeting(std::string_view id, std::string_view meeting_state) {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES ('{}', 10, '{}')", id,
                     meeting_state));
  }
  std::string meeting_state(std::string_view id) {
    return rows(fmt::format("SELECT state FROM meeting WHERE id = '{}'", id));
  }
  // The events sent since the last `forget_events` as "<event> <payload>".
  std::vector<std::string> events() const {
    auto all = shell.emitted_text();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_events, all.size())),
            all.end()};
  }
  void forget_events() { seen_events = shell.emitted_text().size(); }
  bool emitted(std::string_view text) const {
    for (const auto& line : events())
      if (line == text) return true;
    return false;
  }
  std::optional<std::string> live_meeting() { return session::active_meeting_id(*state->session); }

  vorma::testing::TempFolder settings_dir{"vorma-start-settings"};
  shell::testing::FakeShell shell;
  Runtime runtime{1, 2};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<StartEngine> engine = std::make_shared<StartEngine>();
  StartTimer timer;
  SpawnedBodies threads;
  std::size_t seen_events = 0;
};

} // namespace vorma::app::engine::testing
