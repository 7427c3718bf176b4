/*
 * Removes voice-reference files that are too old or whose meeting has no row, and repeats this in
 * the background. A pass takes the meeting id from the file name and the age from the last write,
 * and reads the database only for files young enough to stay. The loop waits on a timer, runs the
 * pass as a blocking job, and sets the next timer when it ends, so its sweeps do not overlap.
 * Between steps the loop object lives only through the scheduled task, which holds a shared
 * pointer to it.
 */
#include "app/speaker/voiceref_retention.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "app/boot/tasks.h"
#include "app/meetings/meeting_reads.h"
#include "app/speaker/voiceref_shards.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::speaker {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "vorma_app::voiceref_retention";

// The meeting a voice-reference file belongs to: a shard's, or a legacy
// file's ("{meeting}.mic.data", "{meeting}.system.data"); nothing for other files.
std::optional<std::string> voiceref_file_meeting(std::string_view name) {
  if (auto shard = parse_shard_file_name(name)) return std::move(shard->meeting_id);
  constexpr std::string_view kDataSuffix = ".data";
  if (!name.ends_with(kDataSuffix)) return std::nullopt;
  const std::string_view stem = name.substr(0, name.size() - kDataSuffix.size());
  // For "abc.mic.data" the stem is "abc.mic" and the result "abc". The size check refuses a bare
  // ".mic.data", which would give an empty id.
  for (const std::string_view source : {".system", ".mic"})
    if (stem.size() > source.size() && stem.ends_with(source))
      return std::string(stem.substr(0, stem.size() - source.size()));
  return std::nullopt;
}

// Seconds from the file's last write to `now`; 0 for a write in the future.
std::optional<double> age_seconds(const fs::directory_entry& entry,
                                  std::chrono::system_clock::time_point now) {
  std::error_code ec;
  const auto written = entry.last_write_time(ec);
  if (ec) return std::nullopt;
  // File times run on their own clock and have to be converted before they can be subtracted from
  // system time.
  const auto at = std::chrono::file_clock::to_sys(written);
  return std::max(std::chrono::duration<double>(now - at).count(), 0.0);
}

bool remove_file(const fs::path& path) {
  std::error_code ec;
  // `remove` returns false without an error when the file is already gone, so such a file is not
  // counted as removed.
  return fs::remove(path, ec) && !ec;
}

// The chain of sweeps: each one schedules the next when it is done.
struct RetentionLoop : std::enable_shared_from_this<RetentionLoop> {
  boot::TaskScheduler scheduler;
  fs::path voicerefs;
  std::shared_ptr<database::DbPool> pool;
  RetentionClock clock;

  RetentionLoop(boot::TaskScheduler s, fs::path dir, std::shared_ptr<database::DbPool> p,
                RetentionClock c)
      : scheduler(std::move(s)), voicerefs(std::move(dir)), pool(std::move(p)),
        clock(std::move(c)) {}

  void wait_then_sweep(std::chrono::milliseconds delay) {
    // `shared_from_this` needs an owning `shared_ptr`, so the loop must be created with
    // `make_shared` and not on the stack.
    scheduler.after(delay, [self = shared_from_this()] {
      // The timer only hands the work on, because the sweep reads the disk and the database and
      // would hold up the timer's thread.
      self->scheduler.blocking([self] { self->sweep(); });
    });
  }

  void sweep() {
    try {
      // Without a pool the sweep fails into the log below, and the chain still goes on.
      if (!pool) throw std::runtime_error("The library database is not open");
      const RetentionSweep removed = sweep_voicerefs(voicerefs, *pool, clock());
      if (removed.aged + removed.orphans > 0)
        log::info(kTarget, "voiceref cleanup: removed {} expired + {} orphaned files", removed.aged,
                  removed.orphans);
      else
        log::debug(kTarget, "voiceref cleanup: nothing to clean");
    } catch (const std::exception& e) {
      log::error(kTarget, "voiceref cleanup task failed: {}", e.what());
    } catch (...) {
      log::error(kTarget, "voiceref cleanup task failed: unknown exception");
    }
    // Reached after a failed pass too, since the handlers above end the exception; without this
    // call no further sweep would come.
    wait_then_sweep(kVoicerefSweepInterval);
  }
};

} // namespace

RetentionSweep sweep_voicerefs(const fs::path& voicerefs, database::DbPool& pool,
                               std::chrono::system_clock::time_point now) {
  RetentionSweep removed;
  std::error_code ec;
  // A missing folder sets `ec` at once and gives an empty result. An error while advancing ends
  // the pass and keeps the counts so far.
  for (auto it = fs::directory_iterator(voicerefs, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    const std::string name = it->path().filename().string();
    if (!is_valid_utf8(name)) continue;
    const auto age = age_seconds(*it, now);
    const auto meeting_id = voiceref_file_meeting(name);
    // A file whose age cannot be read, or whose name belongs to no meeting, is left in place.
    if (!age || !meeting_id) continue;

    // Old files go without asking the library.
    if (*age > std::chrono::duration<double>(kVoicerefMaxAge).count()) {
      if (!remove_file(it->path())) continue;
      ++removed.aged;
      log::debug(kTarget, "voiceref cleanup: expired {} ({:.0f}s old)", name, *age);
      continue;
    }
    const auto meeting = meetings::fetch_meeting(pool, *meeting_id);
    // Two cases keep the file: the read failed, or the row exists. Only a successful read that
    // finds no row lets it go.
    if (!meeting || *meeting) continue;
    if (!remove_file(it->path())) continue;
    ++removed.orphans;
    log::debug(kTarget, "voiceref cleanup: orphaned {} (no meeting row)", name);
  }
  return removed;
}

void start_voiceref_retention(Runtime& runtime, fs::path voicerefs,
                              std::shared_ptr<database::DbPool> pool, RetentionClock clock) {
  start_voiceref_retention(boot::runtime_scheduler(runtime), std::move(voicerefs), std::move(pool),
                           std::move(clock));
}

void start_voiceref_retention(boot::TaskScheduler scheduler, fs::path voicerefs,
                              std::shared_ptr<database::DbPool> pool, RetentionClock clock) {
  // Calling an empty `std::function` throws, so without this default the sweeps would fail one
  // after another.
  if (!clock) clock = [] { return std::chrono::system_clock::now(); };
  auto loop = std::make_shared<RetentionLoop>(std::move(scheduler), std::move(voicerefs),
                                              std::move(pool), std::move(clock));
  loop->wait_then_sweep(kVoicerefFirstSweep);
}

} // namespace vorma::app::speaker
