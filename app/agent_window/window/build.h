// Building the ear and bubble windows, once and lazily, on the thread
// "agent-window-build"; they are never destroyed (a close only hides).
//
//   start_window_build(app, parts, [](bool built) { ... });   // the presence side's request
#pragma once

#include <functional>
#include <memory>

#include "app/agent_window/window/geometry.h"
#include "vorma-core/error.h"

namespace vorma::shell {
struct WindowEvent;
}
namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct WindowParts;

// The primary monitor's work area in logical units; 1920 x 1080 at (0, 0)
// when none is known.
WorkArea primary_work_area(AppHandle& app);
// `agentWindowAlwaysOnTop`; true before the settings exist.
bool agent_windows_on_top(AppHandle& app);

// The build's body: reads the saved places once, then creates whichever of
// the bubble and the ear is missing, each hidden in the work area's
// bottom-right corner.
void build_agent_windows(AppHandle& app, WindowParts& parts);
// Starts the build thread; `done` runs on the UI thread when it ends (with
// whether the ear window exists). The thread's start failure is the error.
Status start_window_build(AppHandle& app, std::shared_ptr<WindowParts> parts,
                          std::function<void(bool ear_exists)> done);

// The windows' event handlers: a close request hides the bubble, and turns
// the ear off (`agentWindowEnabled`, saved to settings.json); neither window
// closes. Other events pass.
void on_bubble_close_requested(AppHandle& app, WindowParts& parts, shell::WindowEvent& event);
void on_ear_close_requested(AppHandle& app, shell::WindowEvent& event);

} // namespace vorma::app::agent_window
