// The ear's layout steps, run on the UI thread with the ear state's lock
// held (they never lock it): the strip laid out around its visible part, the
// side it belongs to, the page's fit reports and their grants, the side
// change the page is told first, remembering a place, and putting the ear
// back at its newest place on a present display.
//
//   std::lock_guard lock(state.mutex);
//   apply_ear_report(app, state, *ear, floating_window::EarWants{.seq = 4, .width = 120});
#pragma once

#include <cstdint>
#include <optional>

#include "app/agent_window/window/ear_state.h"
#include "app/floating_window/ear_report.h"

namespace vorma::shell {
class Window;
}
namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

// The ear's side and its visible part, in logical units.
struct EarPlacement {
  EarSide side = EarSide::Right;
  Rect visible;
  bool operator==(const EarPlacement&) const = default;
};

// Lays the strip out so that `visible` shows on `side` (a window 290 × scale
// wide, its anchored end at the visible part's); a change under half a unit
// is skipped. Records the layout as the applied one.
void set_ear_rect(EarState& state, shell::Window& ear, EarSide side, const Rect& visible,
                  double scale = 1);
// The ear's side and visible part, taking the side from where it sits when
// the window moved since its last layout (and laying it out on that side).
// None when the window's rectangle or work area cannot be read.
std::optional<EarPlacement> ear_geometry(AppHandle& app, EarState& state, shell::Window& ear);
// `set_ear_rect`, and a fresh grant to the page when its pill was granted on
// the other side.
void ear_relay_side(AppHandle& app, EarState& state, shell::Window& ear, EarSide side,
                    const Rect& visible, double scale = 1);

// One report of the ear page (the fit handshake).
void apply_ear_report(AppHandle& app, EarState& state, shell::Window& ear,
                      const floating_window::EarReport& report);
// A size request: the strip grows at once when the pill needs more room,
// then the page is granted its pill on the ear's side.
void ear_fit_width(AppHandle& app, EarState& state, shell::Window& ear, std::uint64_t seq,
                   double width);
// The strip shrinks to the latest request once the page settled on it.
void ear_shrink_to_fit(EarState& state, shell::Window& ear);
// Moves the strip to the side told to the page.
void apply_pending_side(AppHandle& app, EarState& state, shell::Window& ear);
// The size request kept during a drag or a side change, else the shrink.
void run_pending_fit(AppHandle& app, EarState& state, shell::Window& ear);

// Remembers where the visible part is, on the display it overlaps most.
void remember_ear_place(AppHandle& app, EarState& state, shell::Window& ear, EarSide side,
                        const Rect& visible);
// Puts the ear at its newest saved place on a present display (unless a drag
// or a side change is in progress), else back inside its display's work area.
void replace_ear(AppHandle& app, EarState& state, shell::Window& ear);

// "agent:ear-fit" {seq, width, anchor} to the ear page.
void emit_ear_fit(AppHandle& app, std::uint64_t seq, double width, EarSide side);

} // namespace vorma::app::agent_window
