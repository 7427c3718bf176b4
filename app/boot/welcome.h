// After onboarding opens the welcome page in the browser, the browser takes
// the focus; this task watches the main window for a few seconds and brings it
// back to the front once, the first time it finds it without focus.
//
//   app.runtime().spawn([&app] { reclaim_main_window_focus(app.shell()); });
#pragma once

#include "vorma-core/clock.h"

namespace vorma::shell {
class Shell;
}

namespace vorma::app::boot {

// Runs to its end on the calling thread: at most 30 checks 150 ms apart.
// Returns whether it raised the window.
bool reclaim_main_window_focus(shell::Shell& shell, Sleeper& sleeper = real_sleeper());

} // namespace vorma::app::boot
