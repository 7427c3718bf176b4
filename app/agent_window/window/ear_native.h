// The ear window as its placement sees it: its rectangle and its display's
// work area in the window's logical units (physical pixels divided by its
// scale factor), the displays, and moving and sizing it in physical pixels.
// UI thread.
//
//   auto rect = ear_window_rect(*ear);            // none without a scale or a frame
//   set_ear_frame_native(*ear, {1304, 924, 290, 60});
#pragma once

#include <optional>
#include <vector>

#include "app/agent_window/window/geometry.h"

namespace vorma::shell {
class Shell;
class Window;
} // namespace vorma::shell

namespace vorma::app::agent_window {

// The window's scale factor when the platform gives one above 0.
std::optional<double> ear_scale_factor(shell::Window& ear);
// Its outer frame in logical units; none without a scale factor or a frame.
std::optional<Rect> ear_window_rect(shell::Window& ear);
// The work area of the display the window is on (the primary one when that
// cannot be told); none without a scale factor or any display.
std::optional<Rect> ear_work_area(shell::Shell& shell, shell::Window& ear);
// Every display in the window's logical units; empty without a scale factor.
std::vector<DisplayArea> list_display_areas(shell::Shell& shell, shell::Window& ear);
// Moves and sizes the window to a logical frame: the position, the size, then
// the position again (the size may have moved it); failures are logged and
// the other steps still run.
void set_ear_frame_native(shell::Window& ear, const Rect& frame);

} // namespace vorma::app::agent_window
