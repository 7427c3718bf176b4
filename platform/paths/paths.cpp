#include "platform/paths/paths.h"

#include <cstdlib>

namespace vorma::paths {

namespace {
// The XDG rules ignore relative values: only absolute paths count.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> xdg(const char* name, const char* fallback_under_home) {
  if (auto path = absolute_env(name)) return path;
  if (auto home = absolute_env("HOME")) return *home / fallback_under_home;
  return std::nullopt;
}
} // namespace

std::optional<std::filesystem::path> data_home() { return xdg("XDG_DATA_HOME", ".local/share"); }
std::optional<std::filesystem::path> cache_home() { return xdg("XDG_CACHE_HOME", ".cache"); }
std::optional<std::filesystem::path> config_home() { return xdg("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

} // namespace vorma::paths
