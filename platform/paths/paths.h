// Where the program keeps its files, after the XDG base-directory rules.
//
//   auto data = vorma::paths::data_home();  // $XDG_DATA_HOME or ~/.local/share
//   if (data) use(*data / "vorma");
#pragma once

#include <filesystem>
#include <optional>

#include "vorma-core/error.h"

namespace vorma::paths {

// The user's roaming application data: $XDG_DATA_HOME, else $HOME/.local/share.
std::optional<std::filesystem::path> data_home();
// The user's local application data: $XDG_CACHE_HOME, else $HOME/.cache.
std::optional<std::filesystem::path> cache_home();
// Application configuration: $XDG_CONFIG_HOME, else $HOME/.config.
std::optional<std::filesystem::path> config_home();

// Per-session runtime files: $XDG_RUNTIME_DIR; else /run/user/<uid> when it is
// the user's own private folder (programs started by other programs often lack
// the variable); else /tmp/vorma-<uid>, made private when missing. An error
// when that last folder is not the user's own private folder.
Result<std::filesystem::path> runtime_dir();

// Makes `folder` (its parent must exist) with mode 0700 when missing, then
// succeeds only when it is a real folder, not a link, owned by this user with
// mode 0700, so that nobody else can place or read files in it.
Status ensure_private_folder(const std::filesystem::path& folder);

} // namespace vorma::paths
