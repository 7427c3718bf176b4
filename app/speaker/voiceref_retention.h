// Voice-reference audio does not outlive its use: shards and legacy files
// older than seven days, and those of meetings no longer in the library, are
// removed by a daily sweep on the runtime.
//
//   start_voiceref_retention(app.runtime(), state->voicerefs_dir, state->db, system_clock_now);
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

namespace vorma::app {
class Runtime;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker {

using RetentionClock = std::function<std::chrono::system_clock::time_point()>;

struct RetentionSweep {
  std::size_t aged = 0;    // removed for age
  std::size_t orphans = 0; // removed as their meeting is gone
  bool operator==(const RetentionSweep&) const = default;
};

// Blocking; never fails (failures are logged).
RetentionSweep sweep_voicerefs(const std::filesystem::path& voicerefs, database::DbPool& pool,
                               std::chrono::system_clock::time_point now);

// Schedules the sweeps on the runtime's timers and returns at once.
void start_voiceref_retention(Runtime& runtime, std::filesystem::path voicerefs,
                              std::shared_ptr<database::DbPool> pool, RetentionClock clock);

} // namespace vorma::app::speaker
