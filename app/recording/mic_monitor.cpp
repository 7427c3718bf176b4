/*
 * Watches which apps hold the microphone and turns changes into recording actions. A poller thread
 * sends readings through a channel to the monitor loop, which debounces them, compares each with
 * the last accepted one and runs the planned actions. Between waits the same loop serves an
 * expired grace, session changes and call-app edits, so MonitorState is touched by one thread
 * only. The baseline has to be taken before the poller starts and adopted before the first
 * reading, or apps already on the microphone would count as arrivals. A shared running flag ends
 * the poller, whose closed channel in turn ends the loop.
 */
#include "app/recording/mic_monitor.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/recording/call_apps_signal.h"
#include "app/recording/mic_reclassify.h"
#include "app/recording/outlook.h"
#include "app/recording/recent_unknown_apps.h"
#include "app/recording/shared_mic_users.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/channel.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::app::recording {

namespace {

constexpr std::string_view kTarget = "vorma_app::mic_monitor";
constexpr std::string_view kLoopTarget = "vorma_app::mic_monitor::event_loop";
constexpr std::string_view kBookkeepingTarget = "vorma_app::mic_monitor::bookkeeping";

constexpr auto kDefaultDebounce = std::chrono::milliseconds(1000);
// The first reading is tried up to three times with this pause in between, because everything
// later is compared with it.
constexpr int kBaselineAttempts = 3;
constexpr auto kBaselinePause = std::chrono::seconds(2);
// The poller's channel is waited on; the two wake-up signals are looked at
// between waits. Each is a separate notify-one signal that cannot be waited on
// together with the channel, so a wait never lasts longer than this, which
// bounds how late a session change or a call-app edit is seen.
constexpr auto kLongestWait = std::chrono::milliseconds(100);

// The clock in the state, if set, replaces the system clock, which lets a caller control the time
// stamps of unknown apps.
double wall_now_ms(const MonitorState& state) {
  if (state.wall_ms) return state.wall_ms();
  using namespace std::chrono;
  return static_cast<double>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Gives no value when the state, the store or the snapshot is missing, and debounce_window turns
// that into its default.
std::optional<double> debounce_setting(AppHandle& app) {
  auto state = app.state();
  if (!state || !state->settings) return std::nullopt;
  auto settings = state->settings->snapshot();
  if (!settings) return std::nullopt;
  return settings->mic_monitor_debounce;
}

// A window may be as long as the type allows, and adding that to a time point would overflow. If
// the window fills the room left before the latest time point, the deadline becomes that time
// point, which in effect never arrives.
MonitorClock::time_point saturating_add(MonitorClock::time_point at,
                                        std::chrono::milliseconds window) {
  const auto room =
      std::chrono::duration_cast<std::chrono::milliseconds>(MonitorClock::time_point::max() - at);
  return window >= room ? MonitorClock::time_point::max() : at + window;
}

// An AppSet is a bit mask in which bit n stands for app n, so the visit runs in rising index order
// over at most 64 apps.
template <class Visit> void for_each_app(AppSet set, Visit visit) {
  for (AppIndex index = 0; index < 64; ++index)
    if ((set >> index) & 1u) visit(index);
}

// True only for a link to an app that is off the microphone; other kinds of link give false.
bool is_absent_app_link(const CallLink& link) {
  const auto* app = std::get_if<session::CallLinkApp>(&link);
  return app && !app->app_on_mic;
}

// Drops an armed grace and lifts its mute, so that a recording does not stay
// silent once nothing will stop it any more.
void drop_grace(MonitorState& state) {
  if (!state.grace) return;
  state.grace.reset();
  if (auto engine = state.app.managed<engine::SpeechEngine>()) engine->set_grace(false);
}

} // namespace

// Converts seconds to whole milliseconds and clamps both ends: 0.25 gives 250, -1 gives 0, no
// setting gives 1000. The comparison is negated so that NaN, which fails every comparison, also
// ends at 0. The upper check comes before the cast, since casting a double beyond the integer's
// range is undefined.
std::chrono::milliseconds debounce_window(std::optional<double> seconds) {
  if (!seconds) return kDefaultDebounce;
  const double ms = *seconds * 1000.0;
  if (!(ms > 0)) return std::chrono::milliseconds(0); // negative or not a number
  constexpr auto kLongest = std::numeric_limits<std::chrono::milliseconds::rep>::max();
  if (ms >= static_cast<double>(kLongest)) return std::chrono::milliseconds(kLongest);
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms));
}

void process_snapshot(MonitorState& state, const MicUsersSnapshot& snapshot) {
  auto apps = known_apps_snapshot(state.app);
  process_mic_users(state, classify_mic_users(*apps, snapshot.processes), snapshot);
}

// state.current stays the previous reading until the very end, because arrivals and departures are
// differences against it. The actions therefore get the new users as an argument and must not look
// for them in the state.
void process_mic_users(MonitorState& state, MicUsers users, const MicUsersSnapshot& snapshot) {
  AppHandle& app = state.app;
  auto apps = known_apps_snapshot(app);
  MicUsers next = order_mic_users(state.current.order, std::move(users), *apps);
  update_recent_unknown_apps(app, next, wall_now_ms(state));
  const auto link =
      track_mic_event(app, MicObservation{next.order, next.unknown_count}, /*re_report=*/false);

  const AppSet before = state.current.apps;
  // With before = 0110 and next = 1100 in binary, arrivals is 1000 and departures is 0010; the app
  // in both sets causes neither.
  const AppSet arrivals = next.apps & ~before;
  const AppSet departures = before & ~next.apps;
  // Planned before any action runs, because an action may start or drop the grace that the plan
  // depends on.
  const MonitorPlan plan = plan_monitor_actions(before, next.apps, state.grace.has_value(), link);

  for_each_app(arrivals, [&](AppIndex index) {
    log::info(kBookkeepingTarget, "Mic monitor: mic:on — {}", app_label_in_list(*apps, index));
  });
  for_each_app(departures, [&](AppIndex index) {
    log::info(kBookkeepingTarget, "Mic monitor: mic:off — {}", app_label_in_list(*apps, index));
  });
  for (const auto& process : next.unknown)
    log::debug(kBookkeepingTarget, "Mic monitor: unknown app holding mic: {}", process);

  publish_mic_users(app, next, snapshot.endpoints);
  // A live recording may follow the call app's own microphone.
  call_detection_hooks(app).poke_mic_follow(app);

  run_monitor_actions(state, plan.actions, next, link);
  // Looks at the grace after the actions, so this covers an arrival that left it in place.
  if (state.grace && arrivals != 0) publish_outlook(app);
  check_hold_ended(state);

  state.current = std::move(next);
  // Kept so that a call-app edit can classify the same processes again without a new reading.
  state.last_snapshot = snapshot;
}

// Plans with the same set as before and after, so nothing arrives or departs and only the
// session's link can call for an action.
std::vector<MonitorAction> session_change_actions(const MonitorState& state,
                                                  const std::optional<TrackingReport>& link) {
  const AppSet apps = state.current.apps;
  if (!state.grace) return plan_monitor_actions(apps, apps, false, link).actions;
  // Still the grace's recording, its app still away: only a return can be planned.
  if (link && link->generation == state.grace->generation && is_absent_app_link(link->link))
    return plan_monitor_actions(apps, apps, true, link).actions;
  // The grace no longer fits the session: the link is gone, belongs to another generation, or its
  // app is back. The plan is made as if no grace were running, and GraceLinkChanged is put in
  // front so that the old grace is dealt with before the new actions.
  auto actions = plan_monitor_actions(apps, apps, false, link).actions;
  MonitorAction changed;
  changed.kind = MonitorAction::Kind::GraceLinkChanged;
  actions.insert(actions.begin(), std::move(changed));
  return actions;
}

// Reports the current users again although they have not changed, because the session they are
// reported to has. The stored reading is left as it is.
void handle_session_change(MonitorState& state) {
  const auto link =
      track_mic_event(state.app, MicObservation{state.current.order, state.current.unknown_count},
                      /*re_report=*/true);
  run_monitor_actions(state, session_change_actions(state, link), state.current, link);
  check_hold_ended(state);
}

// ---- MicMonitor ---------------------------------------------------------------

MicMonitor::MicMonitor(AppHandle& app, std::shared_ptr<std::atomic<bool>> running)
    : state_(app),
      running_(running ? std::move(running) : std::make_shared<std::atomic<bool>>(true)),
      random_(std::random_device{}()) {}

// Takes the first reading on the caller's thread and returns it as the poller's starting point.
// Monitor and poller thus begin with the same picture, and the poller need only report what
// differs from it.
PollerSeed MicMonitor::take_baseline(const MicDetection& detection) {
  log::info(kTarget, "Mic monitor: starting");
  log::info(kTarget, "Mic monitor: using {} detection", kDetectionName);
  const CaptureRead read = read_with_retry(detection, "Mic monitor", kBaselineAttempts,
                                           std::chrono::milliseconds(kBaselinePause));
  PollerSeed seed{endpoint_map_of(read), {}};
  seed.snapshot = snapshot_of(seed.endpoints);
  auto apps = known_apps_snapshot(state_.app);
  MicUsers users =
      order_mic_users(AppList{}, classify_mic_users(*apps, seed.snapshot.processes), *apps);
  adopt_baseline(std::move(users), seed.snapshot);
  return seed;
}

// Publishes the users but plans no actions, so an app already on the microphone at start-up is not
// treated as having just arrived. The reading waits in baseline_ until polling_active makes it
// current.
void MicMonitor::adopt_baseline(MicUsers users, const MicUsersSnapshot& snapshot) {
  if (users.entries.empty()) {
    log::info(kTarget, "Mic monitor: baseline — no active apps");
  } else {
    std::vector<std::string> names;
    for (const auto& entry : users.entries)
      names.push_back(entry.name);
    log::info(kTarget, "Mic monitor: baseline — active apps: {}", quoted_list(names, "[]"));
  }
  publish_mic_users(state_.app, users, snapshot.endpoints);
  update_recent_unknown_apps(state_.app, users, wall_now_ms(state_));
  baseline_ = std::move(users);
  baseline_snapshot_ = snapshot;
}

// Without a poller the published baseline would never be updated, so it is withdrawn.
void MicMonitor::poller_failed_to_start(std::string_view error) {
  log::warn(kTarget, "Mic monitor: failed to start {} poller: {}", kDetectionName, error);
  clear_mic_users(state_.app);
}

void MicMonitor::polling_active() {
  log::info(kTarget, "Mic monitor: polling active");
  // The baseline's reading stays the one a call-app edit reclassifies until
  // the poller reports a change; an empty one would make every app already
  // on the microphone an arrival at the next reading.
  state_.current = baseline_;
  state_.last_snapshot = baseline_snapshot_;
}

// A later reading replaces the waiting one but keeps its deadline. With a window of 1000 ms and
// readings at 0, 400 and 900 ms, the one from 900 ms is processed at 1000 ms, so a steady stream
// of changes cannot put it off for ever. The setting is read when a wait begins, so an edit
// applies from the next one.
void MicMonitor::on_message(MicUsersSnapshot snapshot) {
  if (pending_) {
    pending_->snapshot = std::move(snapshot);
    return;
  }
  const auto deadline = saturating_add(state_.now(), debounce_window(debounce_setting(state_.app)));
  pending_ = Pending{std::move(snapshot), deadline};
}

// First collects everything that is due, then serves it. Taking a signal clears it, so one raised
// while the sources are being served is kept for the next tick.
void MicMonitor::on_tick() {
  enum class Source { Reading, Grace, SessionChange, CallApps };
  const auto now = state_.now();
  std::vector<Source> ready;
  if (pending_ && pending_->deadline <= now) ready.push_back(Source::Reading);
  if (state_.grace && state_.grace->deadline <= now) ready.push_back(Source::Grace);
  if (auto app_state = state_.app.state();
      app_state && app_state->session_change && app_state->session_change->take())
    ready.push_back(Source::SessionChange);
  if (call_apps_change_signal(state_.app)->wake.take()) ready.push_back(Source::CallApps);
  // A random order gives no source a fixed precedence when several are due together.
  std::shuffle(ready.begin(), ready.end(), random_);

  for (const Source source : ready) {
    switch (source) {
    case Source::Reading: {
      // Moved out and cleared before processing, so the next message starts a new wait with its
      // own deadline.
      Pending due = std::move(*pending_);
      pending_.reset();
      process_snapshot(state_, due.snapshot);
      break;
    }
    case Source::Grace:
      // A session change served first may have cancelled or moved it.
      if (state_.grace && state_.grace->deadline <= state_.now()) expire_grace(state_);
      break;
    case Source::SessionChange: handle_session_change(state_); break;
    case Source::CallApps: reclassify_mic_users(state_); break;
    }
  }
}

// No further reading can replace the waiting one, so it is processed without regard to its
// deadline.
void MicMonitor::on_channel_closed() {
  if (!pending_) return;
  Pending due = std::move(*pending_);
  pending_.reset();
  process_snapshot(state_, due.snapshot);
}

// The grace goes first because dropping it lifts the mute, and after this no tick would do so.
// Clearing the flag also tells the poller to stop, which the loop relies on before it joins.
void MicMonitor::end() {
  drop_grace(state_);
  state_.current = {};
  state_.last_snapshot = {};
  clear_mic_users(state_.app);
  running_->store(false);
  log::warn(kTarget, "Mic monitor: {} polling stopped", kDetectionName);
}

// Shortens the wait to the nearest deadline: with a limit of 100 ms and a deadline 30 ms away it
// gives 30 ms, and a deadline already passed gives zero. A zero stays zero, since the second
// deadline can only lower the value.
MonitorClock::duration MicMonitor::wait_budget(MonitorClock::duration longest) const {
  const auto now = state_.now();
  MonitorClock::duration wait = longest;
  const auto until = [&](MonitorClock::time_point deadline) {
    wait = deadline <= now ? MonitorClock::duration::zero() : std::min(wait, deadline - now);
  };
  if (pending_) until(pending_->deadline);
  if (state_.grace) until(state_.grace->deadline);
  return std::max(wait, MonitorClock::duration::zero());
}

// ---- The task -------------------------------------------------------------------

void mic_monitor_loop(AppHandle& app) {
  mic_monitor_loop(app, std::make_shared<std::atomic<bool>>(true));
}

// Runs until the poller's sender is gone, so the caller's thread is occupied for the monitor's
// whole life. Clearing the flag from outside does not end the loop directly; the poller has to
// finish first.
void mic_monitor_loop(AppHandle& app, std::shared_ptr<std::atomic<bool>> running) {
  MicMonitor monitor(app, std::move(running));
  const MicDetection detection = mic_detection(app);
  PollerSeed seed = monitor.take_baseline(detection);

  auto channel = channel::make_unbounded<MicUsersSnapshot>();
  auto poller = std::make_shared<PollerState>(detection.connect, std::move(seed.endpoints),
                                              std::move(seed.snapshot));
  auto thread = NamedThread::spawn("mic-session-monitor", [tx = std::move(channel.sender),
                                                           running = monitor.running(), poller,
                                                           sleep = detection.sleep]() mutable {
    session_read_health(std::move(tx), running, std::move(*poller), sleep);
  });
  // There is nothing to join here, but end() still runs so that the flag and the published users
  // match a monitor that is not running.
  if (!thread) {
    monitor.poller_failed_to_start(thread.error().message);
    monitor.end();
    return;
  }
  // Should a step throw, the poller still stops, so that this thread's end
  // is not held up joining it.
  struct StopPollerOnExit {
    std::shared_ptr<std::atomic<bool>> running;
    ~StopPollerOnExit() { running->store(false); }
  } stop_poller{monitor.running()};
  monitor.polling_active();

  auto& rx = channel.receiver;
  while (true) {
    // An empty result means either a timeout or a closed channel, and only the latter ends the
    // loop. The tick follows both a message and a timeout, so a busy channel does not hold up
    // deadlines or signals.
    if (auto message = rx.recv_for(monitor.wait_budget(kLongestWait)))
      monitor.on_message(std::move(*message));
    else if (rx.disconnected())
      break;
    monitor.on_tick();
  }
  // The last reading is handled while the monitor's state is still intact, since end() resets it.
  // The join comes last, after end() has cleared the flag.
  monitor.on_channel_closed();
  monitor.end();
  thread->join();
}

// ---- Start-up -------------------------------------------------------------------

namespace {

// The monitor's thread and its poller's running flag, kept on the handle.
struct MicMonitorThread {
  // Guards the thread member, which start fills and stop moves out, possibly from different
  // threads.
  std::mutex mutex;
  NamedThread thread;
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
};

} // namespace

// Offers a new owner and then checks whether it is the one on the handle. If an earlier one is
// there, the call succeeds without starting a second monitor. The thread keeps a reference to app,
// so the handle must outlive it.
Status start_mic_monitor(AppHandle& app) {
  auto owner = std::make_shared<MicMonitorThread>();
  app.manage(owner);
  if (app.managed<MicMonitorThread>() != owner) return {}; // started before
  // Held until the thread is stored, so a concurrent stop cannot find the owner with its thread
  // still missing.
  std::lock_guard lock(owner->mutex);
  auto thread = NamedThread::spawn(
      "mic-monitor", [&app, running = owner->running] { mic_monitor_loop(app, running); });
  if (!thread) return fail("Mic monitor: failed to start: {}", thread.error().message);
  owner->thread = std::move(*thread);
  return {};
}

// Does nothing if no monitor was started. The thread is moved out under the lock and joined after
// its release, so the wait does not block others; a second call finds an empty thread and skips
// the join.
void stop_mic_monitor(AppHandle& app) {
  auto owner = app.managed<MicMonitorThread>();
  if (!owner) return;
  NamedThread thread;
  {
    std::lock_guard lock(owner->mutex);
    owner->running->store(false);
    thread = std::move(owner->thread);
  }
  if (thread.joinable()) thread.join();
}

} // namespace vorma::app::recording
