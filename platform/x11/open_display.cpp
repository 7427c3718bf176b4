#include "platform/x11/open_display.h"

#include <cstdlib>

#include <X11/Xlib.h>

namespace vorma::x11 {

Result<_XDisplay*> open_display() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0')
    return fail("Failed to connect to the X server: DISPLAY is not set");
  Display* display = XOpenDisplay(name);
  if (display == nullptr)
    return fail("Failed to connect to the X server: cannot open display '{}'", name);
  return display;
}

} // namespace vorma::x11
