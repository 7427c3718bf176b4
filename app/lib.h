// The process entry of the desktop program: fixes the data directory, sets up
// logging, builds the shell and runs its event loop until the program ends.
//
//   int main() { vorma::app::run(); }
#pragma once

#include "app/data_dir.h"

namespace vorma::app {

// Runs the program; never returns.
[[noreturn]] void run();

} // namespace vorma::app
