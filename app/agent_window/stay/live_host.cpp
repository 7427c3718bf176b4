/*
 * Connects the presence decision to the running application. A reason job builds a host around the
 * handle, state and window parts and passes it to apply_presence_reason, which works through the
 * host's overrides. gather_presence reads the settings, windows and assistant afresh for each
 * snapshot. The ticker only wakes the presence worker, so its decisions are made in reason jobs
 * like the others.
 */
#include "app/agent_window/stay/live_host.h"

#include <memory>
#include <mutex>
#include <utility>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/stay/apply.h"
#include "app/agent_window/stay/left_notice.h"
#include "app/agent_window/window/parts.h"
#include "app/agent_window/window/presence.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/store.h"
#include "app/tray/tray_refresh.h"

namespace vorma::app::agent_window {

namespace {

// Lives for a single reason job. It shares ownership of the state and window parts, so both last
// until the job ends, while the handle is a plain reference that must outlive it.
class LivePresenceHost final : public PresenceHost {
public:
  LivePresenceHost(AppHandle& app, std::shared_ptr<AppState> state,
                   std::shared_ptr<WindowParts> parts)
      : app_(app), state_(std::move(state)), parts_(std::move(parts)) {}

  PresenceSnapshot snapshot() override { return gather_presence(app_, *parts_); }
  void clear_put_away() override { parts_->presence->put_away = false; }
  void store_last_activity(std::optional<WallTime> at) override {
    // The same mutex guards the read in gather_presence.
    std::lock_guard lock(parts_->presence->record_mutex);
    parts_->presence->last_activity = at;
  }
  void set_held_only_by_upcoming(bool held) override {
    if (state_->assistant) state_->assistant->set_ear_held_for_meeting(held);
  }
  void show_ear() override { agent_window::show_ear(app_, parts_); }
  void switch_off() override { put_assistant_away(app_, parts_); }
  bool let_ear_leave() override { return leave_if_idle(app_, parts_); }
  void warm_current_assistant() override {
    // Reads the flag that set_held_only_by_upcoming writes, so that must be stored first. An ear
    // held just for an upcoming meeting does not warm the assistant.
    if (state_->assistant && state_->assistant->ear_held_for_meeting()) return;
    warm_for_current_assistant(app_, *parts_);
  }
  void refresh_tray_menu() override { tray::refresh_tray_menu(app_); }
  bool left_notice_shown() override {
    return state_->settings && state_->settings->snapshot()->agent_left_notice_shown;
  }
  void notify_ear_left() override {
    // Spawned on the runtime so the job need not wait for the notice. It captures the handle and
    // not this host, which is a local of run_reason_job and may be gone when the task runs.
    app_.runtime().spawn([&app = app_] { agent_window::notify_ear_left(app); });
  }

private:
  AppHandle& app_;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<WindowParts> parts_;
};

// Each run books the next one after its wake, so a second call would start a second chain of ticks
// beside the first.
void schedule_tick(AppHandle& app) {
  app.runtime().run_after(kPresenceTick, [&app] {
    wake_presence_worker(app, PresenceReason::Tick);
    schedule_tick(app);
  });
}

} // namespace

PresenceSnapshot gather_presence(AppHandle& app, WindowParts& parts) {
  PresenceSnapshot snapshot;
  const auto state = app.state();
  // The default snapshot has enabled false, so without a state, or without settings, the decision
  // is not to show the ear.
  if (!state) return snapshot;
  if (state->settings) {
    const auto settings = state->settings->snapshot();
    snapshot.enabled = settings->agent_window_enabled;
    snapshot.keep = settings->agent_window_keep_on_screen;
  }
  snapshot.put_away = parts.presence->put_away.load();
  snapshot.visible = parts.presence->ear_shown.load();
  snapshot.meeting = live_meeting_has_assistant(app);
  const WindowStatus status = window_status(app, parts);
  // A missing assistant counts as not busy; listening, the bubble or the latch can still make the
  // snapshot busy.
  const bool turn_busy = state->assistant && state->assistant->turn_state().busy();
  snapshot.busy = turn_busy || status.listening || status.bubble_open || status.latch_running;
  if (state->assistant) {
    snapshot.upcoming = state->assistant->in_meeting_start_window();
    snapshot.upcoming_only = state->assistant->ear_held_for_meeting();
  }
  // Locked last, so the window and assistant calls above run without this mutex held.
  std::lock_guard lock(parts.presence->record_mutex);
  snapshot.last_activity = parts.presence->last_activity;
  return snapshot;
}

void run_reason_job(AppHandle& app, PresenceReason reason) {
  auto state = app.state();
  auto parts = window_parts(app);
  if (!state || !parts) return;
  LivePresenceHost host(app, std::move(state), std::move(parts));
  // The clock is read once here and passed down, so the whole job works with a single time.
  apply_presence_reason(host, reason, std::chrono::system_clock::now());
}

void start_presence_ticker(AppHandle& app) { schedule_tick(app); }

} // namespace vorma::app::agent_window
