// The process entry of the desktop program: fixes the data directory, sets up
// logging, builds the shell and runs its event loop until the program ends.
//
//   int main() { vorma::app::run(); }
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorma::app {

// Runs the program; never returns.
[[noreturn]] void run();

// The data directory ("vorma" in the user's data folder), or nothing when the
// user has no data folder. Never creates it.
std::optional<std::filesystem::path> app_data_dir();

// The credential-store service under which the remote relay keeps its secret.
std::string remote_mcp_service_name();

} // namespace vorma::app
