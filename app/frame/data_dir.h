// Where the application keeps its data, and the names it files secrets under.
// Plain lookups, kept apart from the process entry so any module may ask.
//
//   auto dir = app_data_dir();   // $XDG_DATA_HOME/vorma
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorma::app {

// The data directory ("vorma" in the user's data folder), or nothing when the
// user has no data folder. Never creates it.
std::optional<std::filesystem::path> app_data_dir();

// The credential-store service under which the remote relay keeps its secret.
std::string remote_mcp_service_name();

} // namespace vorma::app
