// Where the application keeps its data, and the names it files secrets under.
// Plain lookups, kept apart from the process entry so any module may ask, and
// the one way its private folders are made.
//
//   auto dir = app_data_dir();   // $XDG_DATA_HOME/vorma
//   VORMA_TRY(create_private_folder(*dir));
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "vorma-core/error.h"

namespace vorma::app {

// The data directory ("vorma" in the user's data folder), or nothing when the
// user has no data folder. Never creates it.
std::optional<std::filesystem::path> app_data_dir();

// Creates `folder` and its missing parents, each new one with mode 0700 (the
// XDG rule for data folders); folders that exist keep their mode. The error is
// the system's reason alone, also when something other than a folder is in the way.
Status create_private_folder(const std::filesystem::path& folder);

// The credential-store service under which the remote relay keeps its secret.
std::string remote_mcp_service_name();

} // namespace vorma::app
