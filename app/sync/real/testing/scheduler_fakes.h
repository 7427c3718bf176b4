// Test doubles of the sync core: a scheduler clock that moves on by itself
// instead of waiting, a listener that records its calls, and a tick body
// that plays a script of outcomes.
//
//   auto clock = std::make_shared<StepClock>();
//   clock->before_wait = [&](std::size_t n) { if (n == 3) core->shutdown(); };
//   auto core = SyncCore::create({.clock = clock, .tick_body = script.body()});
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/sync/real/sync_core.h"
#include "app/sync/real/sync_listener.h"

namespace vorma::app::sync::testing {

// Each wait ends at once: woken when the signal holds a permit (time stands
// still), otherwise at its deadline (time jumps there).
class StepClock final : public SchedulerClock {
public:
  TimePoint now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(std::chrono::seconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  bool wait_until(WakeSignal& signal, TimePoint deadline) override {
    if (before_wait) before_wait(waits.size() + 1);
    const bool woken = signal.take();
    std::lock_guard lock(mutex_);
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(deadline - now_));
    woke.push_back(woken);
    if (!woken) now_ = deadline;
    return woken;
  }

  // Called with the wait's number (from 1) before the wait looks at the signal.
  std::function<void(std::size_t)> before_wait;
  std::vector<std::chrono::seconds> waits; // asked for, in order
  std::vector<bool> woke;                  // whether each ended by a permit

private:
  std::mutex mutex_;
  TimePoint now_{std::chrono::hours(1000)};
};

class RecordingListener final : public SyncListener {
public:
  void status_changed(const nlohmann::ordered_json& view) override {
    note("status " + view.dump());
  }
  void changes_applied(std::span<const std::string> gone) override {
    std::string text = "changes_applied";
    for (const auto& id : gone)
      text += " " + id;
    note(text);
  }
  void attribute_received() override { note("attribute_received"); }
  void group_changed() override { note("group_changed"); }
  void enqueue_recording(const engine::StagedRecording&) override { note("enqueue_recording"); }
  std::uint8_t recording_state(std::string_view) override { return 255; }
  void forget_recording(std::string_view) override { note("forget_recording"); }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t count(std::string_view call) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), call));
  }

private:
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Plays its outcomes in order, then nothing to do; counts the ticks.
class TickScript {
public:
  using Step = std::function<TickOutcome(SyncCore&)>;
  void then(Step step) { steps_.push_back(std::move(step)); }
  void then(TickOutcome outcome) {
    steps_.push_back([outcome](SyncCore&) { return outcome; });
  }
  std::function<TickOutcome(SyncCore&)> body() {
    return [this](SyncCore& core) -> TickOutcome {
      ++ticks;
      if (steps_.empty()) return NothingToDo{};
      auto step = std::move(steps_.front());
      steps_.pop_front();
      return step(core);
    };
  }
  int ticks = 0;

private:
  std::deque<Step> steps_;
};

} // namespace vorma::app::sync::testing
