// Keeping the models folder tidy: a one-time clean-up, some seconds after
// start-up, that deletes every folder and plain file directly in the models
// folder that the catalogue does not name. Partial downloads and staging
// folders (names ending in ".part") stay unless nothing has written them for
// a day; symbolic links are never touched.
//
//   spawn_stale_model_cleanup(runtime_delay(app.runtime()), blocking, downloads->models_root());
//   StaleCleanup removed = clean_stale_models(root, model_catalogue());
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/download/engine_reload.h"
#include "app/download/model_catalogue.h"

namespace vorma::app {

struct StaleCleanup {
  std::uint64_t folders_removed = 0;
  std::uint64_t files_removed = 0;
  std::uint64_t bytes_freed = 0;
  bool operator==(const StaleCleanup&) const = default;
};

inline constexpr std::chrono::milliseconds kStaleCleanupDelay{10'000};
// How long a ".part" entry lies unwritten before it counts as abandoned.
inline constexpr std::chrono::hours kAbandonedDownloadAge{24};

// Removes what the catalogue's ids do not name (compared byte for byte) and
// abandoned downloads, logging each removal and a summary. Never fails: each
// failure is logged and the walk goes on.
StaleCleanup clean_stale_models(const std::filesystem::path& models_root,
                                const std::vector<ModelPack>& catalogue);

// Runs a task on the blocking pool.
using BlockingRunner = std::function<void(std::function<void()>)>;

// After `kStaleCleanupDelay`, runs `clean_stale_models` over the full catalogue
// on the blocking pool; the result is not looked at.
void spawn_stale_model_cleanup(const DelayedRunner& run_after, BlockingRunner blocking,
                               std::filesystem::path models_root);

} // namespace vorma::app
