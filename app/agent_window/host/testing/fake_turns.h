// Stand-ins for the outside of the host's turns: a recorder of every event
// the host sends, runs that wait until the test lets them finish (or until a
// stop ends their job, as a real child's would), turn hosts over those runs,
// and a starter that runs drives on threads joined at the end of the test.
//
//   auto events = std::make_shared<RecordedEvents>();
//   FakeRuns runs(core->run);
//   auto kind = std::make_shared<FakeKind>(events, runs);
//   runs.wait_started(1);
//   runs.finish("turn-1", answered("It is three."));
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/host/turn_host.h"
#include "app/agent_window/turn/progress_sink.h"
#include "app/llm/streaming.h"

namespace vorma::app::agent_window::testing {

inline constexpr std::chrono::seconds kPatience{60};

inline TurnAnswer answered(std::string body, std::optional<std::string> spoken = std::nullopt) {
  TurnAnswer answer;
  answer.body = std::move(body);
  answer.outcome = TurnOutcome::answered(*answer.body);
  answer.spoken = std::move(spoken);
  return answer;
}

// Every event, in order; waits for a condition without timing anything.
class RecordedEvents final : public HostEvents {
public:
  struct Log {
    std::vector<AgentTurn> turns;   // every published record
    std::vector<AgentTurn> settled; // settled records (through a kind)
    std::vector<StateStamp> states;
    std::vector<std::optional<ConsentRequest>> consents;
    int turn_lists = 0;
    int refreshes = 0;
  };

  void turn(AppHandle&, const AgentTurn& turn) override {
    change([&](Log& log) { log.turns.push_back(turn); });
  }
  void state(AppHandle&, const StateStamp& stamp) override {
    change([&](Log& log) { log.states.push_back(stamp); });
  }
  void consent(AppHandle&, const std::optional<ConsentRequest>& front) override {
    change([&](Log& log) { log.consents.push_back(front); });
  }
  void turns(AppHandle&, const std::vector<OrderedJson>&) override {
    change([&](Log& log) { ++log.turn_lists; });
  }
  void refresh(AppHandle&) override {
    change([&](Log& log) { ++log.refreshes; });
  }
  void settled(const AgentTurn& turn) {
    change([&](Log& log) {
      log.settled.push_back(turn);
      log.turns.push_back(turn);
    });
  }

  Log log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  bool wait_for(const std::function<bool(const Log&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return done(log_); });
  }
  // Waits for a permission ask to reach the bubble: the newest one shown by then.
  std::optional<ConsentRequest> wait_for_ask() {
    std::optional<ConsentRequest> asked;
    wait_for([&](const Log& log) {
      for (const auto& front : log.consents)
        if (front) asked = front;
      return asked.has_value();
    });
    return asked;
  }
  // The last published record of a turn.
  std::optional<AgentTurn> last_of(const std::string& id) const {
    std::lock_guard lock(mutex_);
    for (auto it = log_.turns.rbegin(); it != log_.turns.rend(); ++it)
      if (it->id == id) return *it;
    return std::nullopt;
  }

private:
  void change(const std::function<void(Log&)>& apply) {
    {
      std::lock_guard lock(mutex_);
      apply(log_);
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Log log_;
};

// Runs that wait for `finish` or for the stop to end their job.
class FakeRuns {
public:
  explicit FakeRuns(std::shared_ptr<HostRunState> host) : host_(std::move(host)) {}
  ~FakeRuns() { release_all(); }

  // When set, a run reaches its child only once `let_register` was called,
  // then reports its first output, as a run whose child starts late does.
  bool late = false;

  TurnAnswer run(const TurnRequest& request, ProgressSink& progress) {
    if (late) {
      std::unique_lock lock(mutex_);
      started_.push_back(request);
      changed_.notify_all();
      changed_.wait(lock, [&] { return may_register_ || released_; });
    }
    host_->run.set_stop(std::make_shared<llm::CancelSource>());
    host_->run.set_job([this, id = request.id] { end(id); });
    if (late) progress.begin();
    std::unique_lock lock(mutex_);
    if (!late) started_.push_back(request);
    changed_.notify_all();
    changed_.wait(lock, [&] { return answers_.count(request.id) > 0 || released_; });
    auto it = answers_.find(request.id);
    if (it == answers_.end()) return answered("released");
    return it->second;
  }

  void finish(const std::string& id, TurnAnswer answer) {
    {
      std::lock_guard lock(mutex_);
      answers_[id] = std::move(answer);
    }
    changed_.notify_all();
  }
  // What a stop does to a running child: its run ends as stopped.
  void end(const std::string& id) {
    TurnAnswer stopped;
    stopped.outcome = TurnOutcome::of(OutcomeKind::Stopped);
    {
      std::lock_guard lock(mutex_);
      ended_.insert(id);
    }
    finish(id, std::move(stopped));
  }
  void let_register() {
    {
      std::lock_guard lock(mutex_);
      may_register_ = true;
    }
    changed_.notify_all();
  }
  bool wait_ended(const std::string& id) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return ended_.count(id) > 0; });
  }
  void release_all() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  bool wait_started(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return started_.size() >= count; });
  }
  std::vector<TurnRequest> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  bool ended(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return ended_.count(id) > 0;
  }

private:
  std::shared_ptr<HostRunState> host_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TurnRequest> started_;
  std::map<std::string, TurnAnswer> answers_;
  std::set<std::string> ended_;
  bool released_ = false;
  bool may_register_ = false;
};

// A turn host over the fake runs that records what it is told.
class FakeKind final : public TurnHost {
public:
  FakeKind(AppHandle& app, std::shared_ptr<RecordedEvents> events, FakeRuns& runs)
      : app_(app), events_(std::move(events)), runs_(runs) {}

  std::optional<std::string> refusal; // the lend's answer
  bool speaking = false;

  void turn_changed(const AgentTurn& turn) override { events_->turn(app_, turn); }
  void state_changed(const TurnState& state, std::uint64_t changes) override {
    events_->state(app_, {state, changes});
  }
  void refresh() override {}
  std::string backend() const override { return "claudeCode"; }
  TurnAnswer start_run(const TurnRequest& request, bool, ProgressSink& progress) override {
    return runs_.run(request, progress);
  }
  bool speaks() const override { return speaking; }
  void open_reply_window(const AgentTurn&) override {}
  void turn_settled(const AgentTurn& turn) override { events_->settled(turn); }
  LendAnswer lend(const TurnRequest&) override {
    LendAnswer answer;
    answer.refusal = refusal;
    return answer;
  }

private:
  AppHandle& app_;
  std::shared_ptr<RecordedEvents> events_;
  FakeRuns& runs_;
};

// Starts each drive on a thread of its own; joins them all.
class DriveThreads {
public:
  ~DriveThreads() { join(); }
  TurnCore::TaskStarter starter() {
    return [this](AppHandle&, std::function<void()> task) {
      std::lock_guard lock(mutex_);
      threads_.emplace_back(std::move(task));
    };
  }
  void join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& thread : threads)
      thread.join();
  }

private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

} // namespace vorma::app::agent_window::testing
