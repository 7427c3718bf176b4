// Where the program keeps its files, after the XDG base-directory rules.
//
//   auto data = vorma::paths::data_home();  // $XDG_DATA_HOME or ~/.local/share
//   if (data) use(*data / "vorma");
#pragma once

#include <filesystem>
#include <optional>

namespace vorma::paths {

// The user's roaming application data: $XDG_DATA_HOME, else $HOME/.local/share.
std::optional<std::filesystem::path> data_home();
// The user's local application data: $XDG_CACHE_HOME, else $HOME/.cache.
std::optional<std::filesystem::path> cache_home();
// Application configuration: $XDG_CONFIG_HOME, else $HOME/.config.
std::optional<std::filesystem::path> config_home();
// Per-session runtime files: $XDG_RUNTIME_DIR, else nothing.
std::optional<std::filesystem::path> runtime_dir();

} // namespace vorma::paths
