// The display scale an X server advertises through its resource database
// (the RESOURCE_MANAGER text that xrdb loads): Xft.dpi divided by 96.
//
//   double scale = scale_from_resources(XResourceManagerString(display));
#pragma once

#include <string>

namespace vorma::screen {

// Xft.dpi / 96 when the resources give a positive, finite DPI; 1.0 otherwise
// (no resources, no Xft.dpi, or a value that is not a number).
double scale_from_resources(const char* resource_manager);

} // namespace vorma::screen
