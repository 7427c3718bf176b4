/*
 * Deletes meeting audio that has outlived the retention period and stray data files, and repeats
 * this for as long as the scheduler runs its tasks. Both sweeps walk the audio folder through one
 * helper that passes on only folders named by a meeting id. A loop object waits on a timer, moves
 * to the blocking pool, runs the sweeps one after the other and sets the next timer. Only the loop
 * keeps state between rounds, and the pending task keeps the loop alive.
 */
#include "app/audio/retention.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "app/audio/meeting_folder.h"
#include "app/audio/storage.h"
#include "app/meetings/meeting_reads.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::audio {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "vorma_app::audio";
constexpr double kSecondsPerDay = 86'400.0;

// The last-modified time of `path` in seconds since the epoch; nothing when it
// cannot be read or lies before 1970.
std::optional<double> modified_seconds(const fs::path& path) {
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  // The file clock's epoch depends on the platform, so the time is converted to the system clock
  // before it is counted from 1970.
  const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  const double seconds = std::chrono::duration<double>(since_epoch).count();
  if (seconds < 0) return std::nullopt;
  return seconds;
}

// The meeting ids the audio folder has folders for; an unlistable folder has none.
template <class Visit> void for_each_meeting_folder(const fs::path& audio_dir, Visit visit) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(audio_dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    // The entry's type check has its own error code: a failure there skips one entry, while a
    // failure in `ec` ends the walk.
    std::error_code type_ec;
    if (!it->is_directory(type_ec)) continue;
    const std::string name = it->path().filename().string();
    if (auto folder = meeting_audio_folder(audio_dir, name)) visit(name, *folder);
  }
}

} // namespace

std::uint64_t sweep_meeting_audio(const fs::path& audio_dir, database::DbPool& pool,
                                  std::uint32_t days, double now) {
  // With 30 days and a `now` of 1,800,000,000 the cutoff is 1,797,408,000.
  const double cutoff = now - days * kSecondsPerDay;
  std::uint64_t deleted = 0;
  for_each_meeting_folder(audio_dir, [&](const std::string& id, const fs::path& folder) {
    // There are two layers: the outer result fails when the read fails, the inner one is empty
    // when there is no such row. Neither case may delete the folder.
    auto meeting = meetings::fetch_meeting(pool, id);
    if (!meeting) {
      log::error(kTarget, "Audio cleanup: failed to fetch meeting {}: {}", id,
                 meeting.error().message);
      return;
    }
    if (!*meeting) {
      log::debug(kTarget, "Audio cleanup: skipping orphaned directory {} (no DB record)", id);
      return;
    }
    // An unreadable time counts as now, which keeps the folder.
    const double modified = modified_seconds(folder).value_or(now);
    if (!(cutoff > modified && cutoff > (*meeting)->started_at) || (*meeting)->keep_audio) return;
    // A folder that could not be deleted is not counted; it is still there for the next round to
    // try.
    if (!delete_meeting_audio(audio_dir, id)) return;
    log::info(kTarget, "Audio cleanup: deleted audio for meeting {} (started {:.0f}s ago)", id,
              now - (*meeting)->started_at);
    ++deleted;
  });
  return deleted;
}

void sweep_stray_audio_data(const fs::path& audio_dir, double now) {
  for_each_meeting_folder(audio_dir, [&](const std::string&, const fs::path& folder) {
    const fs::path data = folder / kDataFile;
    const auto modified = modified_seconds(data);
    if (!modified || *modified > now) return;
    // The cast drops the fraction, so an age of 3600.9 s counts as 3600 and the file stays, while
    // 3601 s removes it.
    if (static_cast<std::int64_t>(now - *modified) <= kStrayDataAgeSeconds) return;
    std::error_code ec;
    if (fs::remove(data, ec) && !ec)
      log::info(kTarget, "Audio cleanup: removed stray {}", data.string());
  });
}

namespace {

// Runs one sweep; a throw becomes the round's failure line and the round goes on.
template <class Sweep> void guarded(Sweep sweep) {
  // A throw that got past here would leave the round before it sets the next timer, which would
  // end the chain.
  try {
    sweep();
  } catch (const std::exception& e) {
    log::error(kTarget, "Audio cleanup task failed: {}", e.what());
  } catch (...) {
    log::error(kTarget, "Audio cleanup task failed: unknown exception");
  }
}

// The chain of rounds: each round schedules the next one when it is done.
struct RetentionLoop : std::enable_shared_from_this<RetentionLoop> {
  RetentionInputs inputs;
  boot::TaskScheduler scheduler;

  RetentionLoop(RetentionInputs i, boot::TaskScheduler s)
      : inputs(std::move(i)), scheduler(std::move(s)) {}

  void wait_then_run(std::chrono::milliseconds delay) {
    // The task owns a reference to the loop. Once the starting function has returned, this is what
    // keeps the loop alive until the round runs.
    scheduler.after(delay, [self = shared_from_this()] {
      // The timer only hands the round on, because the sweeps block on the disk and the database.
      self->scheduler.blocking([self] { self->round(); });
    });
  }

  void round() {
    // Read at each round, so a changed setting takes effect without a restart. Without a settings
    // store the period counts as forever.
    const std::optional<std::uint32_t> days =
        inputs.settings ? inputs.settings->snapshot()->audio_retention_days : std::nullopt;
    if (!days) {
      log::debug(kTarget, "Audio cleanup: skipped (retention: forever)");
    } else {
      guarded([&] {
        // guarded() turns this into a log line, and the stray sweep below still runs.
        if (!inputs.pool) throw std::runtime_error("The library database is not open");
        const std::uint64_t removed =
            sweep_meeting_audio(inputs.audio_dir, *inputs.pool, *days, inputs.now());
        if (removed > 0)
          log::info(kTarget, "Audio cleanup: removed audio for {} meeting(s) (retention: {} days)",
                    removed, *days);
        else
          log::debug(kTarget, "Audio cleanup: nothing to clean (retention: {} days)", *days);
      });
    }
    guarded([&] { sweep_stray_audio_data(inputs.audio_dir, inputs.now()); });
    // Set last, so two rounds never overlap and the interval counts from the end of this one.
    wait_then_run(kRetentionInterval);
  }
};

} // namespace

void audio_retention_sweep(RetentionInputs inputs, boot::TaskScheduler scheduler) {
  if (!inputs.now) inputs.now = [] { return now_seconds(); };
  // The loop must be owned by a shared_ptr before wait_then_run, which calls shared_from_this.
  auto loop = std::make_shared<RetentionLoop>(std::move(inputs), std::move(scheduler));
  loop->wait_then_run(kRetentionFirstRound);
}

} // namespace vorma::app::audio
