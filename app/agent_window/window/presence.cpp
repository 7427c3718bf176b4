#include "app/agent_window/window/presence.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/ear_presence.h"
#include "app/agent_window/host/events.h"
#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/look.h"
#include "app/agent_window/presence_worker.h"
#include "app/agent_window/press.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/stay/live_host.h"
#include "app/agent_window/stay/worker.h"
#include "app/agent_window/upcoming_hold.h"
#include "app/agent_window/window/parts.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/tray/tray_refresh.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::window::presence";

bool window_exists(AppHandle& app, std::string_view label) {
  return app.shell().window(label) != nullptr;
}

// The host's tick hears of the change, and the ear shows it.
void touch_look(AppHandle& app) {
  if (auto state = app.state(); state && state->assistant)
    state->assistant->host_tick_signal().notify();
  refresh_ear_look(app);
}

// The bubble's turn list starts again from the kept write-ups.
void resend_turns(AppHandle& app) {
  if (!window_exists(app, kBubbleLabel)) return;
  auto state = app.state();
  if (!state || !state->assistant) return;
  const OrderedJson steps = state->assistant->next_steps();
  std::vector<OrderedJson> turns;
  if (steps.is_array())
    for (const OrderedJson& turn : steps)
      turns.push_back(turn);
  emit_agent_turns(app, turns);
}

void stop_listening_parts(AppHandle& app, WindowParts& parts) {
  if (!parts.listening) return;
  if (parts.listening->mic) parts.listening->mic->stop(app);
  if (parts.listening->press) parts.listening->press->set_idle();
}

bool microphone_listening(const WindowParts& parts) {
  return question_mic_listening(parts.listening);
}

bool press_held(const WindowParts& parts) {
  return parts.listening && parts.listening->press && parts.listening->press->is_press_held();
}

bool latch_running(AppHandle& app) {
  auto state = app.state();
  return state && state->assistant && state->assistant->latch_reading().has_value();
}

void forget_ear_wish(WindowParts& parts) {
  std::lock_guard lock(parts.presence->build_mutex);
  parts.presence->build.ear_wanted = false;
  parts.presence->build.pending_bubble = PendingBubble::None;
}

// The build thread's end: the ear shows when it is still wanted, then the
// bubble when it was asked for meanwhile.
void build_finished(AppHandle& app, const std::shared_ptr<WindowParts>& parts, bool built) {
  PendingBubble pending = PendingBubble::None;
  bool show = false;
  {
    std::lock_guard lock(parts->presence->build_mutex);
    WindowBuildState& build = parts->presence->build;
    build.building = false;
    pending = std::exchange(build.pending_bubble, PendingBubble::None);
    if (built && build.ear_wanted) {
      build.built = true;
      show = true;
    }
  }
  if (!show) return;
  show_ear(app, parts);
  if (pending != PendingBubble::None)
    open_bubble(app, parts, pending == PendingBubble::OpenWithFocus);
}

// Both leaves end the same way: the ear and the bubble hidden, and the
// bubble hidden once more after it settled.
void hide_both(AppHandle& app, WindowParts& parts) {
  parts.bubble->keep = false;
  parts.presence->windows->hide_ear(app);
  parts.presence->windows->hide_bubble(app, parts);
}

} // namespace

void show_ear(AppHandle& app, std::shared_ptr<WindowParts> parts) {
  const bool both_exist = window_exists(app, kEarLabel) && window_exists(app, kBubbleLabel);
  PresenceWindows& windows = *parts->presence->windows;
  {
    std::unique_lock lock(parts->presence->build_mutex);
    WindowBuildState& build = parts->presence->build;
    const bool built = build.built;
    build.ear_wanted = true;
    build.built = false;
    if (build.building) return; // the build's completion shows the ear
    if (!both_exist && !built) {
      build.building = true;
      lock.unlock();
      auto started = windows.start_build(
          app, parts, [&app, parts](bool ear_exists) { build_finished(app, parts, ear_exists); });
      if (started) return;
      log::error(kTarget, "Failed to start building the assistant's windows: {}",
                 started.error().message);
      lock.lock();
      build.building = false;
      build.pending_bubble = PendingBubble::None;
      return;
    }
  }
  if (!window_exists(app, kEarLabel)) return;
  windows.replace_ear(app, *parts);
  if (auto shown = windows.show_ear(app); !shown) {
    log::error(kTarget, "Failed to show the assistant's ear: {}", shown.error().message);
    return;
  }
  if (parts->presence->turns_stale.exchange(false)) resend_turns(app);
  parts->presence->ear_shown = true;
  // A second hide of the bubble still under way must not hide it after this.
  parts->bubble->keep = true;
  send_presence_job(app, "menu", [](AppHandle& a) {
    if (auto state = a.state(); state && state->assistant) tray::refresh_tray_menu(a);
  });
  touch_look(app);
  warm_for_current_assistant(app, *parts);
}

void leave_windows(AppHandle& app, std::shared_ptr<WindowParts> parts) {
  parts->presence->ear_shown = false;
  forget_ear_wish(*parts);
  parts->bubble->up = false;
  stop_listening_parts(app, *parts);
  if (auto state = app.state(); state && state->assistant) state->assistant->stop_current_turn(app);
  parts->presence->turns_stale = true;
  resend_turns(app);
  hide_both(app, *parts);
  parts->presence->windows->second_hide(app, *parts);
}

bool leave_if_idle(AppHandle& app, std::shared_ptr<WindowParts> parts) {
  if (microphone_listening(*parts)) return false;
  auto state = app.state();
  if (state && state->assistant && state->assistant->turn_state().busy()) return false;
  if (parts->bubble->shown || press_held(*parts) || latch_running(app)) return false;
  const bool bubble_was_down = !parts->bubble->up;
  parts->presence->ear_shown = false;
  // A hold-to-talk may have begun meanwhile: it keeps the ear.
  if (microphone_listening(*parts) || press_held(*parts)) {
    parts->presence->ear_shown = true;
    return false;
  }
  forget_ear_wish(*parts);
  stop_listening_parts(app, *parts);
  hide_both(app, *parts);
  parts->presence->windows->save_places(*parts);
  if (parts->core) parts->core->run->warm.release_warm_wait("no assistant");
  if (bubble_was_down) {
    parts->presence->turns_stale = true;
    resend_turns(app);
  }
  touch_look(app);
  return true;
}

void open_bubble(AppHandle& app, std::shared_ptr<WindowParts> parts, bool focus) {
  {
    std::lock_guard lock(parts->presence->build_mutex);
    WindowBuildState& build = parts->presence->build;
    if (build.building) {
      if (!build.ear_wanted) return;
      const bool with_focus = focus || build.pending_bubble == PendingBubble::OpenWithFocus;
      build.pending_bubble = with_focus ? PendingBubble::OpenWithFocus : PendingBubble::Open;
      return;
    }
  }
  parts->presence->windows->show_bubble(app, *parts, focus);
}

void close_bubble(AppHandle& app, std::shared_ptr<WindowParts> parts) {
  parts->presence->windows->hide_bubble(app, *parts);
}

void toggle_bubble(AppHandle& app, std::shared_ptr<WindowParts> parts) {
  if (parts->bubble->shown)
    parts->presence->windows->hide_bubble(app, *parts);
  else
    parts->presence->windows->show_bubble(app, *parts, /*focus=*/true);
}

void put_assistant_away(AppHandle& app, std::shared_ptr<WindowParts> parts) {
  leave_windows(app, parts);
  parts->presence->windows->save_places(*parts);
  touch_look(app);
}

void set_windows_float(AppHandle& app, WindowParts& parts, bool on_top) {
  parts.presence->windows->apply_float(app, parts, on_top);
}

WindowStatus window_status(AppHandle& app, WindowParts& parts) {
  return {.listening = microphone_listening(parts) || press_held(parts),
          .bubble_open = parts.bubble->shown,
          .latch_running = latch_running(app),
          .bubble_up = parts.bubble->up};
}

bool live_meeting_has_assistant(AppHandle& app) {
  auto state = app.state();
  if (!state || !state->session || !state->settings) return false;
  std::optional<std::string> choice;
  {
    auto session = state->session->lock_session();
    // The assistant is bound to the live meeting only once it went live.
    if (!session->meeting_id || session->last_meeting_id != session->meeting_id) return false;
    choice = session->agent_workspace_choice;
  }
  return resolve_agent_workspace(state->settings->snapshot()->agents, choice).has_value();
}

void warm_for_current_assistant(AppHandle& app, WindowParts& parts) {
  auto state = app.state();
  if (!state || !state->assistant) return;
  if (parts.core && parts.core->quitting.load()) return;
  if (!current_agent(*state)) {
    if (parts.core) parts.core->run->warm.release_warm_wait("no assistant");
    return;
  }
  state->assistant->prepare_press(app);
}

void hide_until_next_meeting(AppHandle& app, std::shared_ptr<WindowParts> parts) {
  auto state = app.state();
  if (!state || !state->assistant || !state->settings) return;
  if (!state->settings->snapshot()->agent_window_enabled || !parts->presence->ear_shown) return;
  if (live_meeting_has_assistant(app)) return;
  // A turn at work stays in view: the bubble shows it instead.
  if (state->assistant->turn_state().busy()) {
    open_bubble(app, parts, /*focus=*/false);
    return;
  }
  log::info(kTarget, "agent: hidden until the next meeting");
  (void)release_upcoming_hold(app);
  parts->presence->put_away = true;
  leave_windows(app, parts);
  tray::refresh_tray_menu(app);
}

void show_refusal(AppHandle& app, WindowParts& parts, std::uint8_t kind) {
  {
    std::lock_guard lock(parts.presence->refusal_mutex);
    parts.presence->refusal = kind;
    parts.presence->refusal_until = std::chrono::steady_clock::now() + kRefusalShown;
  }
  refresh_ear_look(app);
  // The look shows a refusal only until its instant: one more look drops it.
  app.runtime().run_after(kRefusalShown, [&app] { refresh_ear_look(app); });
}

void clear_refusal(AppHandle& app, WindowParts& parts) {
  bool was_shown = false;
  {
    std::lock_guard lock(parts.presence->refusal_mutex);
    if (!parts.presence->refusal) return;
    was_shown = std::chrono::steady_clock::now() < parts.presence->refusal_until &&
                *parts.presence->refusal != kNoShownRefusal;
    parts.presence->refusal.reset();
  }
  if (was_shown) refresh_ear_look(app);
}

std::uint8_t shown_refusal(WindowParts& parts, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(parts.presence->refusal_mutex);
  if (!parts.presence->refusal || now >= parts.presence->refusal_until) return kNoShownRefusal;
  return *parts.presence->refusal;
}

void start_presence(AppHandle& app, std::shared_ptr<WindowParts> parts) {
  if (!parts) return;
  register_presence_worker(app);
  register_tray_assistant_view(app, parts);
  wake_presence_worker(app, PresenceReason::Boot);
  start_presence_ticker(app);
}

void presence_follow_settings(AppHandle& app, const settings::Settings& previous,
                              const settings::Settings& current) {
  if (previous.agent_window_enabled != current.agent_window_enabled)
    wake_presence_worker(app, PresenceReason::switched(current.agent_window_enabled));
  if (previous.agent_window_keep_on_screen != current.agent_window_keep_on_screen)
    wake_presence_worker(app, PresenceReason::kept(current.agent_window_keep_on_screen));
  if (previous.agent_window_before_meetings && !current.agent_window_before_meetings)
    hold_ear_for_upcoming(release_upcoming_hold(app).phase, app);
  if (previous.agent_window_always_on_top != current.agent_window_always_on_top)
    if (auto parts = window_parts(app))
      set_windows_float(app, *parts, current.agent_window_always_on_top);

  auto state = app.state();
  if (!state || !state->session || !state->assistant) return;
  std::optional<MeetingPin> pin;
  {
    auto session = state->session->lock_session();
    if (session->meeting_id && session->last_meeting_id == session->meeting_id)
      pin = MeetingPin{*session->meeting_id, session->agent_workspace_choice};
  }
  if (!pin) return;
  const auto before = resolve_agent_for(previous.agents, pin);
  const auto after = resolve_agent_for(current.agents, pin);
  const auto workspace = [](const std::optional<settings::AgentProfile>& p) {
    return p ? std::optional<std::string>(p->workspace_id) : std::nullopt;
  };
  if (workspace(before) == workspace(after)) return;
  state->assistant->stop_current_turn(app);
  wake_presence_worker(app, PresenceReason::Meeting);
}

} // namespace vorma::app::agent_window
