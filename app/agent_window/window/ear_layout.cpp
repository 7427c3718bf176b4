/*
 * Turns the ear page's reports and outside moves of the window into strip layouts, with EarState
 * carrying what one step leaves for the next. A size request grows the strip if needed, learns the
 * side from ear_geometry and sends a grant; a settled report later lets the strip shrink. During a
 * drag or a side change the request is parked, and run_pending_fit picks it up afterwards. Layouts
 * go through set_ear_rect, whose recorded rectangle lets a later call notice that the window was
 * moved.
 */
#include "app/agent_window/window/ear_layout.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include "app/agent_window/host/events.h"
#include "app/agent_window/window/ear_native.h"
#include "app/frame/app_handle.h"
#include "platform/shell/shell.h"

namespace vorma::app::agent_window {

namespace {

// Re-lays the strip after its visible length changed, the anchored end fixed.
void relay_strip(EarState& state, shell::Window& ear) {
  // Before the first layout no end is anchored; the new length waits in the state for the next
  // ear_geometry.
  if (!state.applied_side) return;
  const auto window = ear_window_rect(ear);
  if (!window) return;
  set_ear_rect(state, ear, *state.applied_side,
               visible_part(*window, *state.applied_side, state.fitted_length));
}

// While the ear is dragged or changes side, its size requests wait.
bool fitting_waits(const EarState& state) {
  return state.drag != DragPhase::Idle || state.pending_side.has_value();
}

} // namespace

void set_ear_rect(EarState& state, shell::Window& ear, EarSide side, const Rect& visible,
                  double scale) {
  // The visible part's anchored end fixes the strip: {1500, 900, 124, 60} on the right gives x =
  // 1500 + 124 - 290 = 1334.
  const Rect target = strip_around(visible, side, kStripLength * scale);
  const auto current = ear_window_rect(ear);
  // An unreadable rectangle counts as different, so the move is still tried.
  if (!current || !nearly_equal(*current, target)) set_ear_frame_native(ear, target);
  state.applied_rect = target;
  state.applied_side = side;
}

std::optional<EarPlacement> ear_geometry(AppHandle& app, EarState& state, shell::Window& ear) {
  const auto window = ear_window_rect(ear);
  const auto area = ear_work_area(app.shell(), ear);
  if (!window || !area) return std::nullopt;
  // Still where the last layout put it: the recorded side stands, even when a side change left the
  // ear anchored against the half it sits in.
  if (state.applied_side && nearly_equal(*window, state.applied_rect))
    return EarPlacement{*state.applied_side,
                        visible_part(*window, *state.applied_side, state.fitted_length)};
  // Moved since its last layout: the side is where its visible part now sits.
  const EarSide provisional = state.applied_side.value_or(side_at(*window, *area));
  // The old anchor tells which end was showing, and the centre of that part, not of the whole
  // strip, picks the new side. A strip at x = 10 with 124 visible on the right shows from 176; its
  // centre, 238, is on the left half of a 1920 screen.
  const Rect visible = visible_part(*window, provisional, state.fitted_length);
  const EarSide side = side_at(visible, *area);
  ear_relay_side(app, state, ear, side, visible);
  return EarPlacement{side, visible};
}

void ear_relay_side(AppHandle& app, EarState& state, shell::Window& ear, EarSide side,
                    const Rect& visible, double scale) {
  set_ear_rect(state, ear, side, visible, scale);
  // The last grant is sent again with the same seq and width, just the anchor changed. Before the
  // first grant there is nothing to correct.
  if (state.granted.side && *state.granted.side != side) {
    state.granted.side = side;
    emit_ear_fit(app, state.granted.seq, state.granted.width, side);
  }
}

void apply_ear_report(AppHandle& app, EarState& state, shell::Window& ear,
                      const floating_window::EarReport& report) {
  std::visit(
      [&](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, floating_window::EarWants>) {
          // Reports may overtake each other; an older width never undoes a newer one.
          if (kind.seq < state.latest_seq) return;
          // An equal seq gets this far, so a repeated request is granted again.
          state.latest_seq = kind.seq;
          if (fitting_waits(state))
            state.pending_fit = PendingFit{kind.seq, kind.width};
          else
            ear_fit_width(app, state, ear, kind.seq, kind.width);
        } else if constexpr (std::is_same_v<Kind, floating_window::EarSettled>) {
          // Recorded even while fitting waits, so run_pending_fit can still shrink the strip
          // later.
          state.settled_seq = std::max(state.settled_seq, kind.seq);
          if (!fitting_waits(state)) ear_shrink_to_fit(state, ear);
        } else {
          if (state.pending_side && state.pending_side->side == kind.anchor)
            apply_pending_side(app, state, ear);
        }
      },
      report);
}

void ear_fit_width(AppHandle& app, EarState& state, shell::Window& ear, std::uint64_t seq,
                   double width) {
  const PillFit fit = fit_pill(width);
  // An older seq leaves the lengths alone but is still granted below.
  if (seq == state.latest_seq) {
    state.wanted_length = fit.length;
    // The strip grows before the page widens its pill, and shrinks only after.
    if (fit.length > state.fitted_length) {
      state.fitted_length = fit.length;
      relay_strip(state, ear);
    }
  }
  // Read after the growth, so the placement has the new length. Without a placement no grant goes
  // out, though the lengths set above stay.
  const auto placement = ear_geometry(app, state, ear);
  if (!placement) return;
  state.granted = {seq, fit.pill, placement->side};
  emit_ear_fit(app, seq, fit.pill, placement->side);
}

void ear_shrink_to_fit(EarState& state, shell::Window& ear) {
  // A settled report for an earlier seq says nothing about the latest width, so shrinking then
  // could cut off a pill that is still wider.
  if (state.settled_seq != state.latest_seq || state.wanted_length >= state.fitted_length) return;
  state.fitted_length = state.wanted_length;
  relay_strip(state, ear);
}

void apply_pending_side(AppHandle& app, EarState& state, shell::Window& ear) {
  if (!state.pending_side) return;
  const EarSide side = state.pending_side->side;
  state.pending_side.reset();
  // The visible part is measured on the old side and the strip rebuilt around it on the new one,
  // so the pill stays put while the window moves.
  if (state.applied_side)
    if (const auto window = ear_window_rect(ear))
      set_ear_rect(state, ear, side,
                   visible_part(*window, *state.applied_side, state.fitted_length));
  // Updated without an event, as the page has just reported this anchor; a stale side here would
  // make ear_relay_side send the grant again.
  if (state.granted.side) state.granted.side = side;
  run_pending_fit(app, state, ear);
}

void run_pending_fit(AppHandle& app, EarState& state, shell::Window& ear) {
  if (!state.pending_fit) {
    ear_shrink_to_fit(state, ear);
    return;
  }
  const PendingFit fit = *state.pending_fit;
  state.pending_fit.reset();
  ear_fit_width(app, state, ear, fit.seq, fit.width);
}

void remember_ear_place(AppHandle& app, EarState& state, shell::Window& ear, EarSide side,
                        const Rect& visible) {
  const std::vector<DisplayArea> displays = list_display_areas(app.shell(), ear);
  const auto index = display_under(visible, displays);
  if (!index) return;
  const DisplayArea& display = displays[*index];
  // Nothing comes back when the list would not change, which keeps places_dirty from being set for
  // no reason.
  auto next = with_place(state.places, state.version,
                         place_of(display.key, side, visible, display.window_scale));
  if (!next) return;
  state.places = std::move(*next);
  state.version = 1;
  state.places_dirty = true;
}

void replace_ear(AppHandle& app, EarState& state, shell::Window& ear) {
  // Gives the current visible size, which a saved place lacks: it holds just an end and a y.
  const auto placement = ear_geometry(app, state, ear);
  const auto area = ear_work_area(app.shell(), ear);
  if (!placement || !area) return;
  if (!fitting_waits(state)) {
    const std::vector<DisplayArea> displays = list_display_areas(app.shell(), ear);
    // Places are kept oldest first, so walking backwards meets the newest one first.
    for (auto place = state.places.rbegin(); place != state.places.rend(); ++place) {
      const auto display =
          std::find_if(displays.begin(), displays.end(),
                       [&](const DisplayArea& d) { return d.key == place->display; });
      if (display == displays.end()) continue; // that display is not connected now
      const Rect visible = restored_visible_part(*place, *display, placement->visible.width,
                                                 placement->visible.height);
      // The strip takes the same relative scale as the restored visible part, so the two stay in
      // proportion.
      ear_relay_side(app, state, ear, place->anchor, visible, display->relative_scale);
      return;
    }
  }
  ear_relay_side(app, state, ear, placement->side, clamp_into(placement->visible, *area));
}

void emit_ear_fit(AppHandle& app, std::uint64_t seq, double width, EarSide side) {
  OrderedJson payload = OrderedJson::object();
  payload["seq"] = seq;
  payload["width"] = width;
  payload["anchor"] = side_name(side);
  app.shell().emit("agent:ear-fit", payload, std::string(kEarLabel));
}

} // namespace vorma::app::agent_window
