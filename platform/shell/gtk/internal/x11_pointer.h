// The pointer's buttons as the X server reports them, where GDK has no call
// of its own. Private to platform/shell/gtk; kept apart because Xlib's
// macros (Status, None, Bool) clash with the shell's names.
//
//   if (auto down = x11_primary_button_down(display)) return *down;
#pragma once

#include <gdk/gdk.h>

#include <optional>

namespace vorma::shell::gtk_internal {

// Whether the primary button is held, on an X11 display; nothing on another
// kind of display. On the UI thread.
std::optional<bool> x11_primary_button_down(GdkDisplay* display);

} // namespace vorma::shell::gtk_internal
