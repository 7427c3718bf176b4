#include "app/agent_window/window/ear_drag.h"

#include <future>
#include <mutex>

#include "app/agent_window/host/events.h"
#include "app/agent_window/window/ear_layout.h"
#include "app/agent_window/window/ear_native.h"
#include "app/agent_window/window/ear_state.h"
#include "app/floating_window/floating_window.h"
#include "app/frame/app_handle.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kEarTarget = "agent_window::window::ear";
constexpr std::string_view kGlueTarget = "agent_window::window::ear::glue";
// A UI thread that does not answer costs one pass, not the watcher.
constexpr std::chrono::seconds kReplyWait{5};
// Ticks in a row the UI thread leaves unanswered before the watcher ends: the
// event loop has stopped (the exit joins the watcher's pool thread).
constexpr int kUnansweredTicks = 3;

// The drag is over: the visible part comes back inside the work area, the
// ear takes the side it now sits on, and the place is remembered.
void finish_drag(AppHandle& app, EarState& state, shell::Window& ear, SteadyTime now) {
  state.drag = DragPhase::Idle;
  const auto window = ear_window_rect(ear);
  const auto area = ear_work_area(app.shell(), ear);
  if (!window || !area) return;
  if (!state.applied_side) {
    if (const auto placement = ear_geometry(app, state, ear)) {
      const Rect visible = clamp_into(placement->visible, *area);
      set_ear_rect(state, ear, placement->side, visible);
      remember_ear_place(app, state, ear, placement->side, visible);
    }
    run_pending_fit(app, state, ear);
    return;
  }
  const EarSide applied = *state.applied_side;
  const Rect visible = clamp_into(visible_part(*window, applied, state.fitted_length), *area);
  set_ear_rect(state, ear, applied, visible);
  const EarSide side = side_at(visible, *area);
  remember_ear_place(app, state, ear, side, visible);
  if (side != applied && state.granted.side) {
    // The page moves its pill first; the strip follows when it says so.
    state.pending_side = PendingSide{now, side};
    emit_ear_fit(app, state.granted.seq, state.granted.width, side);
    return;
  }
  if (side != applied) set_ear_rect(state, ear, side, visible);
  run_pending_fit(app, state, ear);
}

void follow_drag(AppHandle& app, EarState& state, shell::Window& ear, SteadyTime now) {
  if (state.pending_side) {
    // A page that never answers does not keep the strip on the old side.
    if (now - state.pending_side->since >= kSideChangeWait) apply_pending_side(app, state, ear);
    return;
  }
  if (state.drag == DragPhase::Idle) return;
  const auto window = ear_window_rect(ear);
  if (!window) {
    state.drag = DragPhase::Idle;
    return;
  }
  if (state.drag == DragPhase::Started || !nearly_equal(*window, state.last_seen)) {
    state.last_seen = *window;
    state.drag = DragPhase::Moving;
    state.last_move_at = now;
  }
  // A shell that cannot tell the button counts it as up: the drag then ends
  // once the window holds still.
  const bool held = app.shell().primary_button_down().value_or(false);
  if (held || now - state.last_move_at < kDragSettle) return;
  finish_drag(app, state, ear, now);
}

} // namespace

void ear_drag_watch(AppHandle& app, const std::shared_ptr<EarState>& state) {
  auto ear = floating_window::find_window_by_label(app, kEarLabel);
  if (!ear) return;
  std::lock_guard lock(state->mutex);
  if (state->drag == DragPhase::Idle) {
    state->drag = DragPhase::Started;
    state->last_move_at = state->timing.now();
  }
  if (state->watcher_running) return;
  auto started = start_timed_step(app, state->timing, "agent-ear-drag",
                                  [&app, state] { ear_places_watcher(app, state); });
  state->watcher_running = started.has_value();
  if (started) return;
  log::error(kEarTarget, "Failed to watch the assistant's ear being dragged: {}",
             started.error().message);
  state->drag = DragPhase::Idle;
  run_pending_fit(app, *state, *ear);
}

std::optional<DragTickReply> ear_drag_tick(AppHandle& app, EarState& state) {
  auto ear = floating_window::find_window_by_label(app, kEarLabel);
  if (!ear) return std::nullopt;
  std::lock_guard lock(state.mutex);
  follow_drag(app, state, *ear, state.timing.now());
  DragTickReply reply;
  reply.keep_watching = state.pending_side.has_value() || state.drag != DragPhase::Idle;
  state.watcher_running = reply.keep_watching;
  reply.save = places_to_save(state);
  return reply;
}

void ear_places_watcher(AppHandle& app, const std::shared_ptr<EarState>& state) {
  int unanswered = 0;
  for (;;) {
    state->timing.sleeper->sleep_for(kDragTick);
    auto reply = std::make_shared<std::promise<DragTickReply>>();
    auto answer = reply->get_future();
    // A tick that never runs drops the promise, which ends the watcher.
    auto posted = app.shell().post_ui_task([&app, state, reply = std::move(reply)]() mutable {
      if (auto look = ear_drag_tick(app, *state)) reply->set_value(std::move(*look));
      reply.reset();
    });
    if (!posted)
      log::error(kGlueTarget, "Failed to queue a change to the assistant's ear: {}",
                 posted.error().message);
    if (answer.wait_for(kReplyWait) != std::future_status::ready) {
      if (++unanswered < kUnansweredTicks) continue;
      log::warn(kGlueTarget,
                "The assistant's ear drag watcher stops: the UI thread does not answer");
      std::lock_guard lock(state->mutex);
      state->watcher_running = false;
      return;
    }
    unanswered = 0;
    DragTickReply look;
    try {
      look = answer.get();
    } catch (const std::future_error&) {
      std::lock_guard lock(state->mutex);
      state->watcher_running = false;
      return;
    }
    if (look.save) write_places(*state, *look.save);
    if (!look.keep_watching) return;
  }
}

} // namespace vorma::app::agent_window
