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
namespace vorma::app::boot {
struct TaskScheduler;
}

namespace vorma::app::speaker {

using RetentionClock = std::function<std::chrono::system_clock::time_point()>;

inline constexpr std::chrono::seconds kVoicerefFirstSweep{5};
// Counted from the end of the previous sweep.
inline constexpr std::chrono::seconds kVoicerefSweepInterval{86'400};
// Files last written longer ago than this (strictly) go whatever their meeting.
inline constexpr std::chrono::seconds kVoicerefMaxAge{604'800};

struct RetentionSweep {
  std::size_t aged = 0;    // removed for age
  std::size_t orphans = 0; // removed as their meeting is gone
  bool operator==(const RetentionSweep&) const = default;
};

// One pass over the folder's shards and legacy files: a file last written
// more than seven days before `now` goes; a younger one goes when the library
// has no row for its meeting, and stays when the row cannot be read. Other
// files are left alone. Blocking; never fails (failed deletions are passed over).
RetentionSweep sweep_voicerefs(const std::filesystem::path& voicerefs, database::DbPool& pool,
                               std::chrono::system_clock::time_point now);

// Schedules the sweeps on the runtime's timers and returns at once: the first
// 5 s from now, then one a day after each sweep ends, each on the blocking
// pool, logging what it removed. An empty clock is the system clock.
void start_voiceref_retention(Runtime& runtime, std::filesystem::path voicerefs,
                              std::shared_ptr<database::DbPool> pool, RetentionClock clock);
// The same on any scheduler (tests step through it by hand).
void start_voiceref_retention(boot::TaskScheduler scheduler, std::filesystem::path voicerefs,
                              std::shared_ptr<database::DbPool> pool, RetentionClock clock);

} // namespace vorma::app::speaker
