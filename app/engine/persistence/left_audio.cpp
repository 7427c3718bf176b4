#include "app/engine/persistence/left_audio.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/audio/meeting_folder.h"
#include "app/audio/session_tag.h"
#include "app/engine/persistence/rescue.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/meetings/recovery.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "vorma_app::engine::persistence::rescue";
constexpr std::string_view kSetAsidePrefix = ".orphaned-";

struct Scan {
  AppHandle& app;
  AppState& state;
  std::set<std::string> rescued; // meetings that got their audio in this scan
};

// The meeting's state; nothing when it has no row or the row cannot be read.
std::optional<std::string> meeting_state(const Scan& scan, std::string_view id) {
  if (!scan.state.db) return std::nullopt;
  auto meeting = meetings::fetch_meeting(*scan.state.db, id);
  if (!meeting) {
    log::warn(kTarget, "Rescue: cannot read meeting {}: {}", id, meeting.error().message);
    return std::nullopt;
  }
  if (!*meeting) return std::nullopt;
  return (*meeting)->state;
}

// Whether the meeting folder already holds a recording of its own.
bool has_own_audio(const fs::path& folder) {
  return audio::find_legacy_audio(folder) || audio::has_raw_capture_files(folder) ||
         audio::path_present(folder / audio::kDataFile) ||
         audio::path_present(folder / audio::kManifestFile);
}

// The sweep of stray "audio.data" takes an hour-old file for one nothing will
// archive any more; these are about to be archived, so they count as fresh.
void keep_from_stray_sweep(const fs::path& data) {
  std::error_code ignored;
  if (file_size_or_zero(data) > 0) fs::last_write_time(data, fs::file_time_type::clock::now(), ignored);
}

void rescue_into(Scan& scan, const std::string& id, const fs::path& source) {
  const auto placed = rescue_orphans_from(id, source, scan.app);
  if (!placed) return;
  scan.rescued.insert(id);
  if (!scan.state.db) return;
  if (auto ended =
          meetings::end_at_audio_length(*scan.state.db, id, placed->offset + placed->seconds);
      !ended)
    log::error(kTarget, "Rescue: {}", ended.error().message);
}

// Whether the folder holds a non-empty file other than its tag.
bool holds_audio(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (it->path().filename() != audio::kSessionTagFile && file_size_or_zero(it->path()) > 0) return true;
  return ec.value() != 0; // an unreadable folder is kept
}

void rescue_working_folder(Scan& scan, const std::optional<std::string>& killed_recording) {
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
    if (!killed_recording) return;
    log::info(kTarget, "Rescue: {} was left recording by a killed run \u2014 rescuing its audio",
              *killed_recording);
    rescue_into(scan, *killed_recording, working);
    return;
  }
  const auto state = meeting_state(scan, *owner);
  if (state != "ended") {
    log::info(kTarget, "Rescue: the working folder belongs to {} ({}) \u2014 leaving it", *owner,
              state.value_or("no row"));
    return;
  }
  log::info(kTarget,
            "Rescue: {} was ended before its audio left the working folder \u2014 "
            "rescuing it",
            *owner);
  rescue_into(scan, *owner, working);
}

std::vector<fs::path> set_aside_folders(const fs::path& audio_dir) {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (auto it = fs::directory_iterator(audio_dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec) && it->path().filename().string().starts_with(kSetAsidePrefix))
      folders.push_back(it->path());
  }
  std::ranges::sort(folders);
  return folders;
}

void adopt_set_aside_folder(Scan& scan, const fs::path& source) {
  const auto owner = audio::read_session_tag(source);
  if (!owner || meeting_state(scan, *owner) != "ended") return;
  const auto folder = audio::meeting_audio_folder(scan.state.audio_dir, *owner);
  if (!folder) return;
  if (has_own_audio(*folder)) {
    log::info(kTarget,
              "Rescue: {} holds audio of {}, whose folder has audio of its own \u2014 "
              "leaving it",
              source.string(), *owner);
    return;
  }
  log::info(kTarget, "Rescue: adopting {} into meeting {}", source.string(), *owner);
  rescue_into(scan, *owner, source);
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

} // namespace

void rescue_left_audio(AppHandle& app, const std::optional<std::string>& killed_recording) {
  const auto state = app.state();
  if (!state) return;
  Scan scan{app, *state, {}};
  const fs::path& audio_dir = state->audio_dir;
  const auto set_aside = set_aside_folders(audio_dir);
  const auto cut_short = cut_short_meetings(audio_dir);
  keep_from_stray_sweep(audio_dir / audio::kActiveSessionFolder / audio::kDataFile);
  for (const auto& folder : set_aside)
    keep_from_stray_sweep(folder / audio::kDataFile);
  for (const auto& id : cut_short)
    keep_from_stray_sweep(audio_dir / id / audio::kDataFile);

  rescue_working_folder(scan, killed_recording);
  for (const auto& folder : set_aside)
    adopt_set_aside_folder(scan, folder);
  for (const auto& id : cut_short)
    if (!scan.rescued.contains(id) && meeting_state(scan, id) == "ended")
      (void)finish_cut_short_post_stop(id, app);
}

} // namespace vorma::app::engine
