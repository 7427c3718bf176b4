// Opens a connection of its own to the X server named by $DISPLAY, the one
// way every X11 facility of the platform layer starts.
//
//   VORMA_ASSIGN_OR_RETURN(auto display, vorma::x11::open_display());
#pragma once

#include "vorma-core/error.h"

struct _XDisplay; // Xlib's Display

namespace vorma::x11 {

// Fails with "Failed to connect to the X server: DISPLAY is not set" or
// "Failed to connect to the X server: cannot open display '<name>'".
Result<_XDisplay*> open_display();

} // namespace vorma::x11
