// Stand-in until the X11 desktop is built.
#include "platform/input/desktop_windows.h"

namespace vorma::input {

Result<std::shared_ptr<DesktopWindows>> connect_x11_desktop() {
  return fail("Failed to connect to the X server: not built yet");
}

} // namespace vorma::input
