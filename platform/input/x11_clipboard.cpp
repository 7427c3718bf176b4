// Stand-in until the X11 clipboard is built.
#include "platform/input/system_clipboard.h"

namespace vorma::input {

Result<std::shared_ptr<SystemClipboard>> connect_x11_clipboard() {
  return fail("Failed to connect to the X server: not built yet");
}

} // namespace vorma::input
