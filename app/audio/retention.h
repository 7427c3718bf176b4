// Audio retention: once a day the audio of meetings older than the user's
// retention period (`audioRetentionDays`) goes, except meetings marked to keep
// it, and so do stray "audio.data" files. Only folders named by a meeting id
// are visited, so the live session's folder and set-aside folders stay.
//
//   audio_retention_sweep({state.audio_dir, state.db, state.settings},
//                         boot::runtime_scheduler(app.runtime()));
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/boot/tasks.h"

namespace vorma::app::database {
class DbPool;
}
namespace vorma::app::settings {
class SettingsStore;
}

namespace vorma::app::audio {

inline constexpr std::chrono::seconds kRetentionFirstRound{5};
// Counted from the end of the previous round.
inline constexpr std::chrono::seconds kRetentionInterval{86'400};
// An "audio.data" left behind longer than this (whole seconds, strictly) is stray.
inline constexpr std::int64_t kStrayDataAgeSeconds = 3'600;

// Deletes the folder of each meeting whose folder was last modified and which
// started before `now` - `days` days (both strictly) and whose keepAudio flag
// is clear; gives how many went. Folders without a meeting row stay (logged at
// debug level); a failed read logs "Audio cleanup: failed to fetch meeting
// {id}: {error}" and keeps the folder; a failed delete is passed over. Blocking.
std::uint64_t sweep_meeting_audio(const std::filesystem::path& audio_dir, database::DbPool& pool,
                                  std::uint32_t days, double now);

// Deletes "audio.data" in each meeting folder when it was last modified more
// than an hour before `now`; every failure is passed over. Blocking.
void sweep_stray_audio_data(const std::filesystem::path& audio_dir, double now);

struct RetentionInputs {
  std::filesystem::path audio_dir;
  std::shared_ptr<database::DbPool> pool;
  // `audio_retention_days` is read from its snapshot at every round.
  std::shared_ptr<const settings::SettingsStore> settings;
  // The wall clock, seconds since the epoch.
  std::function<double()> now;
};

// Starts the sweep: a first round 5 s from now, then one a day after each
// round ends, for as long as the scheduler runs work. A round runs the meeting
// sweep (unless retention is "forever") and then the stray-file sweep on the
// blocking pool and logs its outcome; a throwing sweep is logged ("Audio
// cleanup task failed: {}") and the round goes on.
void audio_retention_sweep(RetentionInputs inputs, boot::TaskScheduler scheduler);

} // namespace vorma::app::audio
