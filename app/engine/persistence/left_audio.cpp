#include "app/engine/persistence/left_audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/audio/codec.h"
#include "app/audio/meeting_folder.h"
#include "app/audio/session_tag.h"
#include "app/audio_capture/mp3_encoder/tail_journal.h"
#include "app/database/invalidation.h"
#include "app/engine/persistence/rescue.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting.h"
#include "app/meetings/meeting_reads.h"
#include "app/meetings/meetings_lifecycle.h"
#include "app/meetings/recovery.h"
#include "vorma-core/atomic_file.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "vorma_app::engine::persistence::rescue";
// How far a meeting's recorded times may lie from its audio's file times:
// the capture starts before the row, and a killed stop before the capture
// ends.
constexpr double kTimeSlack = 30.0;

// When a left folder's audio was written, read from its files before anything
// touches them.
struct FolderTimes {
  double first_write = 0; // seconds since the epoch
  double audio_end = 0;
  double seconds = 0; // its audio's length, estimated
};

struct Scan {
  AppHandle& app;
  AppState& state;
  std::optional<std::string> killed_recording;
  std::map<fs::path, FolderTimes> times;
  std::set<std::string> rescued; // meetings that got their audio in this scan
  bool created = false;          // a meeting was made for audio that had none
};

// What a tag names: the meeting's row, nothing for no row, or unknown when it
// cannot be read (then nothing is decided on it).
struct Lookup {
  bool read = false;
  std::optional<meetings::Meeting> meeting;
};

Lookup look_up(const Scan& scan, std::string_view id) {
  if (!scan.state.db) return {};
  auto meeting = meetings::fetch_meeting(*scan.state.db, id);
  if (!meeting) {
    log::warn(kTarget, "Rescue: cannot read meeting {}: {}", id, meeting.error().message);
    return {};
  }
  return Lookup{true, std::move(*meeting)};
}

// The meeting's state; nothing when it has no row or the row cannot be read.
std::optional<std::string> meeting_state(const Scan& scan, std::string_view id) {
  auto found = look_up(scan, id);
  if (!found.meeting) return std::nullopt;
  return found.meeting->state;
}

// Whether the meeting folder already holds a recording of its own.
bool has_own_audio(const fs::path& folder) {
  return audio::find_legacy_audio(folder) || audio::has_raw_capture_files(folder) ||
         audio::path_present(folder / audio::kDataFile) ||
         audio::path_present(folder / audio::kManifestFile);
}

bool meeting_has_own_audio(const Scan& scan, std::string_view id) {
  const auto folder = audio::meeting_audio_folder(scan.state.audio_dir, id);
  return !folder || has_own_audio(*folder);
}

bool is_bookkeeping(const fs::path& name) {
  return name == audio::kSessionTagFile || name == audio::kRescueFailedFile ||
         name == audio::kDeletedMarkFile;
}

double seconds_of(fs::file_time_type time) {
  const auto since_epoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
  return std::chrono::duration<double>(since_epoch).count();
}

// When the session whose tail journals the folder holds began (the wall
// time of its first sample), when that lies within the folder's file times:
// no later than their newest write, and no earlier than the audio they hold
// can have begun. A start's sweep touch and its tail recovery move the file
// times (a start killed after either leaves them moved), never this.
std::optional<double> journal_session_start(const fs::path& folder, double oldest_write,
                                            double newest_write, double seconds) {
  namespace mp3 = audio_capture::mp3_encoder;
  for (std::string_view name : {mp3::kMicTailFile, mp3::kSystemTailFile}) {
    const auto journal = mp3::read_tail_journal(folder / name);
    if (!journal || !journal->session_start) continue;
    const double start = *journal->session_start;
    if (std::isfinite(start) && oldest_write - seconds - kTimeSlack <= start &&
        start <= newest_write)
      return start;
  }
  return std::nullopt;
}

// The folder's audio ends at its newest audio file's last write and lasts as
// long as its mix (or its largest file at 64 kbit/s, raws at 16 kHz float);
// it was first written when its session began by its tail journals, else
// when its tag was, or that long before its end.
std::optional<FolderTimes> read_folder_times(const fs::path& folder) {
  double first = std::numeric_limits<double>::infinity();
  double oldest = std::numeric_limits<double>::infinity();
  double end = -std::numeric_limits<double>::infinity();
  double seconds = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code file_ec;
    if (!it->is_regular_file(file_ec)) continue;
    const auto written = it->last_write_time(file_ec);
    if (file_ec) continue;
    const double at = seconds_of(written);
    const fs::path name = it->path().filename();
    if (name == audio::kSessionTagFile) first = std::min(first, at);
    if (is_bookkeeping(name)) continue;
    const auto size = file_size_or_zero(it->path());
    if (size == 0) continue;
    oldest = std::min(oldest, at);
    end = std::max(end, at);
    const bool raw = name == audio::kMicRawFile || name == audio::kSystemRawFile;
    seconds = std::max(seconds, static_cast<double>(size) / (raw ? 64000.0 : 8000.0));
  }
  if (!std::isfinite(end)) return std::nullopt;
  if (audio::path_present(folder / audio::kMixedFile))
    if (auto format = audio::probe_audio_file(folder / audio::kMixedFile);
        format && format->duration > 0)
      seconds = format->duration;
  const double first_write = journal_session_start(folder, oldest, end, seconds)
                                 .value_or(std::min({first, oldest, end - seconds}));
  return FolderTimes{first_write, end, seconds};
}

// The sweep of stray "audio.data" takes an hour-old file for one nothing will
// archive any more; these are about to be archived, so they count as fresh.
void keep_from_stray_sweep(const fs::path& data) {
  std::error_code ignored;
  if (file_size_or_zero(data) > 0)
    fs::last_write_time(data, fs::file_time_type::clock::now(), ignored);
}

// A working folder whose rescue fails is set aside for a later start. The
// rescue ends the meeting where its audio ends before that audio moves.
void rescue_into(Scan& scan, const std::string& id, const fs::path& source) {
  if (rescue_orphans_from(id, source, scan.app)) scan.rescued.insert(id);
}

// Whether the folder holds a non-empty file other than its bookkeeping.
bool holds_audio(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (!is_bookkeeping(it->path().filename()) && file_size_or_zero(it->path()) > 0) return true;
  return ec.value() != 0; // an unreadable folder is kept
}

// A set-aside folder whose rescue fails (throws, or leaves audio behind)
// stays where it is and says so: the failure is reported once, and later
// starts leave the folder alone.
void rescue_set_aside_into(Scan& scan, const std::string& id, const fs::path& source) {
  auto placed = rescue_set_aside_from(id, source, scan.app);
  if (placed && *placed) scan.rescued.insert(id);
  // Gone, emptied, or marked by the rescue itself (what it could not read).
  if (placed && (!audio::path_present(source) || !holds_audio(source) ||
                 audio::path_present(source / audio::kRescueFailedFile)))
    return;
  const std::string reason = placed ? "its audio could not be moved" : placed.error().message;
  log::error(kTarget, "Rescue: rescuing {} from {} failed: {} — leaving it", id, source.string(),
             reason);
  if (auto marked = write_file_atomically(source / audio::kRescueFailedFile, reason); !marked)
    log::warn(kTarget, "Rescue: {}", marked.error().message);
}

using RescueStep = void (*)(Scan&, const std::string&, const fs::path&);

// The recording a killed run left, when the folder's audio is its: recovery
// ended it without audio, at a start that matches the folder's first write.
bool is_killed_recordings(const Scan& scan, const FolderTimes& times) {
  if (!scan.killed_recording || meeting_has_own_audio(scan, *scan.killed_recording)) return false;
  const auto found = look_up(scan, *scan.killed_recording);
  if (!found.meeting || found.meeting->state != "ended") return false;
  const meetings::Meeting& m = *found.meeting;
  return std::fabs(m.started_at - times.first_write) <= kTimeSlack &&
         m.ended_at.value_or(m.started_at) <= times.audio_end + kTimeSlack;
}

// Whether the folder can be the recording of the ended meeting `m`: its
// times cover the folder's audio, or nothing was recorded after it.
bool owns_folder(const Scan& scan, const meetings::Meeting& m, const fs::path& folder) {
  if (const auto found = scan.times.find(folder); found != scan.times.end()) {
    const FolderTimes& t = found->second;
    if (m.started_at - kTimeSlack <= t.first_write &&
        t.audio_end <= m.ended_at.value_or(m.started_at) + kTimeSlack)
      return true;
  }
  if (!scan.state.db) return false;
  auto later = meetings::recording_started_after(*scan.state.db, m.started_at);
  if (!later) log::warn(kTarget, "Rescue: {}", later.error().message);
  return later && !*later;
}

// Audio whose tag names no meeting that can hold it: into the recording the
// killed run left when it is that one's, else into a new ended meeting. The
// folder is tagged with its new meeting first, so that a kill on the way
// leads the next start to the same meeting.
void rescue_unplaced(Scan& scan, const fs::path& folder, RescueStep rescue) {
  const auto found = scan.times.find(folder);
  if (found == scan.times.end() || !scan.state.db) return;
  const FolderTimes& times = found->second;
  if (is_killed_recordings(scan, times)) {
    const std::string id = *scan.killed_recording;
    log::info(kTarget, "Rescue: {} holds the audio {} was left recording \u2014 rescuing it",
              folder.string(), id);
    if (auto tagged = audio::write_session_tag(folder, id); !tagged)
      log::warn(kTarget, "Rescue: {}", tagged.error().message);
    rescue(scan, id, folder);
    return;
  }
  const std::string id = new_uuid_v4();
  if (auto tagged = audio::write_session_tag(folder, id); !tagged) {
    log::error(kTarget, "Rescue: {} not rescued: {}", folder.string(), tagged.error().message);
    return;
  }
  if (auto created = meetings::create_recovered_meeting(*scan.state.db, id, times.first_write,
                                                        times.first_write + times.seconds);
      !created) {
    log::error(kTarget, "Rescue: {} not rescued: {}", folder.string(), created.error().message);
    return;
  }
  scan.created = true;
  log::info(kTarget,
            "Rescue: {} belongs to no meeting \u2014 rescuing its audio into new meeting {}",
            folder.string(), id);
  rescue(scan, id, folder);
}

// The audio of a meeting deleted on purpose goes as the deletion meant.
bool drop_if_deleted(const fs::path& folder, const std::string& owner, const Lookup& found) {
  if (!audio::marked_deleted(folder, owner)) return false;
  if (found.meeting && found.meeting->state != "scheduled") return false; // the deletion failed
  log::info(kTarget, "Rescue: {} holds audio of deleted meeting {} \u2014 removing it",
            folder.string(), owner);
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) log::warn(kTarget, "Rescue: cannot remove {}: {}", folder.string(), ec.message());
  return true;
}

void rescue_working_folder(Scan& scan) {
  const fs::path working = scan.state.audio_dir / audio::kActiveSessionFolder;
  if (!audio::path_present(working)) return;
  if (!holds_audio(working)) {
    // A stop killed after its files had moved, before it removed the folder.
    std::error_code ec;
    fs::remove_all(working, ec);
    return;
  }
  const auto owner = audio::read_session_tag(working);
  if (!owner) {
    if (!scan.killed_recording) return;
    log::info(kTarget, "Rescue: {} was left recording by a killed run \u2014 rescuing its audio",
              *scan.killed_recording);
    rescue_into(scan, *scan.killed_recording, working);
    return;
  }
  const Lookup found = look_up(scan, *owner);
  if (!found.read || drop_if_deleted(working, *owner, found)) return;
  if (!found.meeting) {
    rescue_unplaced(scan, working, rescue_into);
    return;
  }
  if (found.meeting->state != "ended") {
    log::info(kTarget, "Rescue: the working folder belongs to {} ({}) \u2014 leaving it", *owner,
              found.meeting->state);
    return;
  }
  if (!owns_folder(scan, *found.meeting, working)) {
    log::warn(kTarget,
              "Rescue: the working folder names {}, whose times do not cover its audio "
              "\u2014 not adopting it",
              *owner);
    rescue_unplaced(scan, working, rescue_into);
    return;
  }
  log::info(kTarget,
            "Rescue: {} was ended before its audio left the working folder \u2014 "
            "rescuing it",
            *owner);
  rescue_into(scan, *owner, working);
}

// A rescue killed after it moved a set-aside folder's audio leaves the folder
// emptied: it goes once it holds nothing but bookkeeping and empty files. A
// folder set aside as ".unrescued-…" stays for a look by hand.
void remove_if_emptied(const fs::path& source) {
  if (!source.filename().string().starts_with(audio::kOrphanedPrefix) ||
      !holds_only_bookkeeping(source))
    return;
  log::info(kTarget, "Rescue: {} holds no audio \u2014 removing it", source.string());
  std::error_code ec;
  fs::remove_all(source, ec);
  if (ec) log::warn(kTarget, "Rescue: cannot remove {}: {}", source.string(), ec.message());
}

// A set-aside folder goes to the ended meeting its tag names when that
// meeting's folder holds no audio of its own; one whose meeting is still to
// resume waits for it; any other is rescued as audio no meeting holds. One
// whose rescue failed before is left alone; one without audio is removed
// when a cut-short rescue emptied it.
void rescue_set_aside_folder(Scan& scan, const fs::path& source) {
  if (audio::path_present(source / audio::kRescueFailedFile)) return;
  if (!holds_audio(source)) {
    remove_if_emptied(source);
    return;
  }
  const auto owner = audio::read_session_tag(source);
  if (owner) {
    const Lookup found = look_up(scan, *owner);
    if (!found.read || drop_if_deleted(source, *owner, found)) return;
    if (found.meeting && found.meeting->state != "ended") return; // its resume's to rescue
    if (found.meeting && !meeting_has_own_audio(scan, *owner)) {
      log::info(kTarget, "Rescue: adopting {} into meeting {}", source.string(), *owner);
      rescue_set_aside_into(scan, *owner, source);
      return;
    }
    if (found.meeting)
      log::info(kTarget, "Rescue: {} holds audio of {}, whose folder has audio of its own",
                source.string(), *owner);
  }
  rescue_unplaced(scan, source, rescue_set_aside_into);
}

// Meeting folders whose "audio.data" is still there: their post-stop work was cut short.
std::vector<std::string> cut_short_meetings(const fs::path& audio_dir) {
  std::vector<std::string> ids;
  std::error_code ec;
  for (auto it = fs::directory_iterator(audio_dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto folder = audio::meeting_audio_folder(audio_dir, name);
    if (folder && file_size_or_zero(*folder / audio::kDataFile) > 0) ids.push_back(name);
  }
  std::ranges::sort(ids);
  return ids;
}

// The recording a start-up recovery ended from 'recording', this start's or
// that of a start cut short before its rescue; none while a restart's own
// resume is to rescue the working folder.
std::optional<std::string> recording_left_by_kill(AppState& state, bool restart_staged) {
  if (restart_staged || !state.db) return std::nullopt;
  auto killed = meetings::killed_recording(*state.db);
  if (!killed) {
    log::error(kTarget, "Rescue: {}", killed.error().message);
    return std::nullopt;
  }
  return std::move(*killed);
}

} // namespace

void rescue_left_audio(AppHandle& app, bool restart_staged) {
  const auto state = app.state();
  if (!state) return;
  Scan scan{app, *state, recording_left_by_kill(*state, restart_staged), {}, {}, false};
  const fs::path& audio_dir = state->audio_dir;
  const auto left = audio::left_audio_folders(audio_dir);
  const auto cut_short = cut_short_meetings(audio_dir);
  // Read before the sweep's touch and the rescue's tail recovery change them.
  for (const auto& folder : left)
    if (auto times = read_folder_times(folder)) scan.times.emplace(folder, *times);
  for (const auto& folder : left)
    keep_from_stray_sweep(folder / audio::kDataFile);
  for (const auto& id : cut_short)
    keep_from_stray_sweep(audio_dir / id / audio::kDataFile);

  for (const auto& folder : left) {
    if (folder.filename() == audio::kActiveSessionFolder)
      rescue_working_folder(scan);
    else
      rescue_set_aside_folder(scan, folder);
  }
  // Looked at, placed or not: a later start must not give a later left folder to it.
  if (state->db)
    if (auto forgot = meetings::forget_killed_recording(*state->db); !forgot)
      log::error(kTarget, "Rescue: {}", forgot.error().message);
  for (const auto& id : cut_short)
    if (!scan.rescued.contains(id) && meeting_state(scan, id) == "ended")
      (void)finish_cut_short_post_stop(id, app);
  if (scan.created) database::emit_db_invalidated(app, {database::DbDomain::Meetings});
}

} // namespace vorma::app::engine
