// A question's turns over the fake runs, for tests of the voice through the
// windows' controller.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/agent_window/host/testing/fake_turns.h"
#include "app/frame/app_handle.h"

namespace vorma::app::agent_window::testing {

// A question's turns over the fake runs; `script` plays the run's progress
// before the run waits for the test.
class ScriptedKind final : public TurnHost {
public:
  ScriptedKind(AppHandle& app, std::shared_ptr<RecordedEvents> events, FakeRuns& runs)
      : app_(app), events_(std::move(events)), runs_(runs) {}

  std::function<void(ProgressSink&)> script;
  std::function<void()> after_run; // once the run has its answer, before it settles

  void turn_changed(const AgentTurn& turn) override { events_->turn(app_, turn); }
  void state_changed(const TurnState& state, std::uint64_t changes) override {
    events_->state(app_, {state, changes});
  }
  void refresh() override {}
  std::string backend() const override { return "claudeCode"; }
  TurnAnswer start_run(const TurnRequest& request, bool, ProgressSink& progress) override {
    if (script) script(progress);
    TurnAnswer answer = runs_.run(request, progress);
    if (after_run) after_run();
    return answer;
  }
  bool speaks() const override { return true; }
  void open_reply_window(const AgentTurn& turn) override {
    std::lock_guard lock(mutex_);
    reply_windows_.push_back(turn);
  }
  void turn_settled(const AgentTurn& turn) override { events_->settled(turn); }
  LendAnswer lend(const TurnRequest&) override { return {}; }

  // The turns the reply window was opened for, in order.
  std::vector<AgentTurn> reply_windows() const {
    std::lock_guard lock(mutex_);
    return reply_windows_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<AgentTurn> reply_windows_;
  AppHandle& app_;
  std::shared_ptr<RecordedEvents> events_;
  FakeRuns& runs_;
};

} // namespace vorma::app::agent_window::testing
