// The models folder: downloaded model packs live in the machine-local cache
// folder, not beside the library, as they are large and can be fetched again.
//
//   const auto root = models_root(data_dir);  // ~/.cache/Vorma/Models
#pragma once

#include <filesystem>
#include <optional>

namespace vorma::app {

// `local_data`/Vorma/Models, or `data_dir`/Vorma/Models without a local data folder.
std::filesystem::path models_root(const std::optional<std::filesystem::path>& local_data,
                                  const std::filesystem::path& data_dir);
// The same with the user's local data folder ($XDG_CACHE_HOME, else ~/.cache).
// Computes the path only; creates nothing.
std::filesystem::path models_root(const std::filesystem::path& data_dir);

} // namespace vorma::app
