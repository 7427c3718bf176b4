#include "platform/shell/gtk/internal/x11_pointer.h"

// Last: Xlib defines macros (Status, Bool, None) that clash with other names.
#include <gdk/gdkx.h>

namespace vorma::shell::gtk_internal {

std::optional<bool> x11_primary_button_down(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  ::Window root = 0;
  ::Window child = 0;
  int root_x = 0, root_y = 0, x_in = 0, y_in = 0;
  unsigned int mask = 0;
  XQueryPointer(x, DefaultRootWindow(x), &root, &child, &root_x, &root_y, &x_in, &y_in, &mask);
  // The server reports the buttons after the pointer mapping: with the
  // buttons swapped for a left hand, the physical right button is button 1.
  return (mask & Button1Mask) != 0;
}

} // namespace vorma::shell::gtk_internal
