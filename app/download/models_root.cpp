/*
 * Joins the path in one place: the short form only supplies the cache home, and value_or falls
 * back to the data directory.
 */
#include "app/download/models_root.h"

#include "platform/paths/paths.h"

namespace vorma::app {

std::filesystem::path models_root(const std::optional<std::filesystem::path>& local_data,
                                  const std::filesystem::path& data_dir) {
  return local_data.value_or(data_dir) / "Vorma" / "Models";
}

std::filesystem::path models_root(const std::filesystem::path& data_dir) {
  return models_root(paths::cache_home(), data_dir);
}

} // namespace vorma::app
