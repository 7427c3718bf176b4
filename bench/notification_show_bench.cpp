// A notification card raised through `show_notification` until the call
// returns with the card's window shown: the gate, the slot, the card window
// made (the first time) or reused, placed and shown by the real loopback
// shell on its own UI thread. Each card is dismissed after it is measured, so
// every card finds a free slot; the gate's clock moves on between cards so no
// cooldown holds one back. No page is open, so a window's page never loads:
// what the figure leaves out is the card page's own paint.
//
// Counters: p50_ms, p95_ms and max_ms of the calls. Goal: <= 100 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/notifications/notification_service.h"
#include "app/notifications/notifications.h"
#include "app/notifications/testing/card_rig.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "bench/loopback_stage.h"
#include "vorma-core/testing/temp_dir.h"

namespace {

using namespace vorma;
using namespace vorma::app;
using Clock = std::chrono::steady_clock;
using notifications::NotificationData;
using notifications::NotificationKind;

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "notification_show bench: %s\n", what.c_str());
  std::abort();
}

// The loopback shell on its UI thread with a main window and a monitor, and
// the notification service registered as start-up registers it.
class CardStage {
public:
  CardStage() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      ::setenv(name, home_.path().c_str(), 1);
    stage_.emplace();

    app_ = std::make_unique<AppHandle>(stage_->shell(), runtime_);
    auto settings = settings::default_settings();
    settings.onboarding_completed = true;
    state_->settings =
        std::make_shared<settings::SettingsStore>(home_.path() / "settings.json", settings);
    app_->register_state(state_);
    service_ = std::make_shared<notifications::NotificationService>(
        settings.notifications, clock_,
        notifications::HoverOptions{pointer_, &sleeper_, [] { return Clock::now(); }});
    app_->manage(service_);
  }

  ~CardStage() {
    sleeper_.close();
    app_.reset(); // the service goes and joins its hover poller
    runtime_.shutdown();
    stage_->stop();
  }

  // One card through show_notification: the call's wall time.
  Clock::duration show_one() {
    clock_.advance(std::chrono::minutes(10)); // past every cooldown
    NotificationData data;
    data.app_name = "Microsoft Teams";
    auto card = notifications::new_notification_card(NotificationKind::CallInProgress, data);
    card.timestamp = clock_.wall_ms;
    const std::string id = card.id;
    const auto start = Clock::now();
    const bool shown = notifications::show_notification(*app_, std::move(card), false);
    const auto took = Clock::now() - start;
    if (!shown) give_up("the card was not shown");
    service_->windows().dismiss_notification(*app_, id);
    return took;
  }

private:
  vorma::testing::TempFolder home_{"vorma-bench-notification"};
  // The service's clock, poller sleeper and pointer outlive it.
  notifications::testing::FakeGateClock clock_;
  notifications::testing::RoundSleeper sleeper_;
  std::shared_ptr<notifications::testing::FakePointer> pointer_ =
      std::make_shared<notifications::testing::FakePointer>();
  Runtime runtime_{1, 1};
  std::optional<bench::LoopbackStage> stage_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<notifications::NotificationService> service_;
  std::unique_ptr<AppHandle> app_;
};

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void BM_ShowNotification(benchmark::State& state) {
  CardStage stage;
  (void)stage.show_one(); // the first card makes the slot's window
  std::vector<double> took;
  for (auto _ : state)
    took.push_back(milliseconds(stage.show_one()));
  std::sort(took.begin(), took.end());
  const auto at = [&](double q) {
    return took[std::min(took.size() - 1, static_cast<std::size_t>(q * took.size()))];
  };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p95_ms"] = at(0.95);
  state.counters["max_ms"] = took.back();
}
BENCHMARK(BM_ShowNotification)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

// The first card of a run, which also makes its slot's window.
void BM_ShowFirstNotification(benchmark::State& state) {
  std::vector<double> took;
  for (auto _ : state) {
    state.PauseTiming();
    auto stage = std::make_unique<CardStage>();
    state.ResumeTiming();
    took.push_back(milliseconds(stage->show_one()));
    state.PauseTiming();
    stage.reset();
    state.ResumeTiming();
  }
  state.counters["max_ms"] = *std::max_element(took.begin(), took.end());
}
BENCHMARK(BM_ShowFirstNotification)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
