// The process entry of the desktop program: fixes the data directory, hands
// over to the instance already running on it if there is one, sets up
// logging, builds the shell and runs its event loop until the program ends.
//
//   int main() { vorma::app::boot::run(); }
#pragma once

#include "app/frame/data_dir.h"

namespace vorma::app::boot {

// Runs the program; never returns.
[[noreturn]] void run();

} // namespace vorma::app::boot
