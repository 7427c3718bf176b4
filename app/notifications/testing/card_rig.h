// A notification service over a fake shell for tests: a primary monitor of
// 1920 × 1080 with a 40-pixel panel at the bottom, a pointer the test moves,
// a gate clock it advances and a hover poller that sleeps until the test lets
// a round pass.
//
//   CardRig rig;
//   ASSERT_TRUE(rig.show(NotificationKind::CallInProgress));
//   rig.sleeper.allow(1);               // one poller round
//   auto window = rig.shell.fake_window("notification-slot-0");
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/persistence/recording_registries.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/notifications/notifications.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/clock.h"

namespace vorma::app::notifications::testing {

class FakePointer final : public PointerSource {
public:
  Result<shell::ScreenPoint> pointer_position(AppHandle&) override {
    std::lock_guard lock(mutex_);
    if (!at_) return fail("no pointer");
    return *at_;
  }
  void move_to(std::optional<shell::ScreenPoint> at) {
    std::lock_guard lock(mutex_);
    at_ = at;
  }

private:
  std::mutex mutex_;
  std::optional<shell::ScreenPoint> at_;
};

// Each wait lasts until the test allows one more round, or the sleeper closes.
class RoundSleeper final : public Sleeper {
public:
  void sleep_for(std::chrono::milliseconds) override {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return closed_ || allowed_ > 0; });
    --waiting_;
    if (!closed_) --allowed_;
    ++rounds_;
    changed_.notify_all();
  }
  // Lets `rounds` waits end, and waits until they have ended.
  void allow(int rounds) {
    std::unique_lock lock(mutex_);
    const int target = rounds_ + rounds;
    allowed_ += rounds;
    changed_.notify_all();
    changed_.wait(lock, [&] { return rounds_ >= target; });
  }
  // Whether the poller waits now (it waits for its next round while a card is up).
  bool poller_waiting() {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int allowed_ = 0;
  int rounds_ = 0;
  int waiting_ = 0;
  bool closed_ = false;
};

class FakeGateClock final : public GateClock {
public:
  std::chrono::steady_clock::time_point monotonic_now() override { return monotonic; }
  std::uint64_t wall_now_ms() override { return wall_ms; }
  void advance(std::chrono::milliseconds by) {
    monotonic += by;
    wall_ms += static_cast<std::uint64_t>(by.count());
  }
  std::chrono::steady_clock::time_point monotonic =
      std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::uint64_t wall_ms = 0;
};

inline const shell::Monitor kPrimary{"primary", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};

struct CardRig {
  explicit CardRig(settings::NotificationSettings settings = {})
      : runtime(1, 1), app(shell, runtime) {
    shell.set_monitors({kPrimary});
    service = std::make_shared<NotificationService>(
        settings, clock,
        HoverOptions{pointer, &sleeper, [] { return std::chrono::steady_clock::now(); }});
    app.manage(service);
  }
  ~CardRig() {
    // Work a card started (a kept recording's post-stop hooks) finishes first.
    app::testing::drain(runtime);
    sleeper.close();
    runtime.shutdown();
  }

  NotificationWindowManager& windows() { return service->windows(); }

  // One poller round: its wait ends, it ticks (or stops), and it is back in
  // its next wait or gone.
  void poller_round() {
    sleeper.allow(1);
    while (!sleeper.poller_waiting() && windows().hover().poller_running())
      std::this_thread::yield();
  }

  // A card with a fresh id, stamped at the fake wall clock's now.
  NotificationCard card(NotificationKind kind, NotificationData data = {}) {
    auto made = new_notification_card(kind, std::move(data));
    made.timestamp = clock.wall_ms;
    return made;
  }
  // Assigns a card straight to the windows, outside the gate.
  std::string assign(NotificationKind kind = NotificationKind::NotificationTest,
                     NotificationData data = {}) {
    auto made = card(kind, std::move(data));
    const std::string id = made.id;
    if (auto assigned = windows().assign_notification_window(app, std::move(made), 10000);
        !assigned)
      return "failed: " + assigned.error().message;
    return id;
  }

  // Registers a state with a finished mix and assigns the discard card of
  // meeting "m1" at `generation`, its prompt pending; the card's id.
  std::string assign_pending_discard(std::uint64_t generation) {
    auto state = std::make_shared<AppState>();
    app.register_state(state);
    auto done = engine::make_mix_done();
    done->notify();
    NotificationData data;
    data.meeting_id = "m1";
    data.session_generation = generation;
    const std::string id = assign(NotificationKind::RecordingDiscardable, data);
    (void)state->recording->discard_prompts.put(engine::DiscardPrompt{"m1", id, done, generation});
    return id;
  }

  // Each emitted `event`'s payload, in order.
  std::vector<std::string> events(std::string_view event) const {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted())
      if (e.event == event) out.push_back(e.payload.dump());
    return out;
  }
  std::vector<std::string> notification_events() const {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted())
      if (e.event.starts_with("notification:")) out.push_back(e.event + " " + e.payload.dump());
    return out;
  }
  shell::Frame frame_of(int slot) {
    return shell.fake_window("notification-slot-" + std::to_string(slot))->state().frame;
  }

  RoundSleeper sleeper; // outlives the poller, which the service joins
  std::shared_ptr<FakePointer> pointer = std::make_shared<FakePointer>();
  FakeGateClock clock;
  shell::testing::FakeShell shell;
  Runtime runtime;
  AppHandle app;
  std::shared_ptr<NotificationService> service;
};

} // namespace vorma::app::notifications::testing
