// The desktop's launch feedback (the "starting" cursor or icon) for this
// start: its id is taken out of the environment before any thread runs and
// given to GDK once the display is open. GDK would read and unset
// DESKTOP_STARTUP_ID itself inside gtk_init, and an unsetenv then races every
// other thread's getenv. Private to platform/shell/gtk; kept apart because
// Xlib's macros (Status, None, Bool) clash with the shell's names.
//
//   std::string id = take_startup_id();   // first thing in the process
//   give_startup_id(gdk_display_get_default(), id);  // after gtk_init_check
#pragma once

#include <gdk/gdk.h>

#include <string>

namespace vorma::shell::gtk_internal {

// Removes DESKTOP_STARTUP_ID from the environment and answers its value
// (empty when it was unset or empty). Only while no other thread runs.
std::string take_startup_id();

// Gives `id` to `display` as GDK does with the variable: its windows carry it
// and the first one shown ends the launch feedback. Nothing for an empty id
// or one that is not UTF-8 (GDK ignores those too). On the UI thread.
void give_startup_id(GdkDisplay* display, const std::string& id);

} // namespace vorma::shell::gtk_internal
