/*
 * Maps meeting ids and audio file names to paths, and probes or renames the files behind them.
 * Text from outside is checked before it becomes part of a path: ids by meeting_audio_folder,
 * single file names by is_plain_file_name. The probes all go through path_present, so a file
 * system error reads as an absent file and does not throw. There is no shared state; each answer
 * reflects the disk at the moment of the call.
 */
#include "app/audio/meeting_folder.h"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::audio {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio";

} // namespace

std::filesystem::path free_set_aside_path(const std::filesystem::path& audio_dir,
                                          std::string_view prefix) {
  const auto stamp = static_cast<long long>(now_seconds());
  std::filesystem::path target = audio_dir / fmt::format("{}{}", prefix, stamp);
  // Tries the bare stamp first, then "-1", "-2" and so on, for a second call within the same
  // second. Nothing is created here, so the name stays free only until someone takes it.
  for (int n = 1; path_present(target); ++n)
    target = audio_dir / fmt::format("{}{}-{}", prefix, stamp, n);
  return target;
}

bool path_present(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::optional<std::filesystem::path> meeting_audio_folder(const std::filesystem::path& audio_dir,
                                                          std::string_view meeting_id) {
  // Must come before the join: operator/ drops audio_dir when its right side is absolute, and ".."
  // would climb out of it.
  if (!is_uuid_v4(meeting_id)) return std::nullopt;
  return audio_dir / std::string(meeting_id);
}

// Both separators are refused on every platform, so a name gets the same answer everywhere. Dots
// inside a name are fine: "a..b" passes.
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  // A drive prefix ("C:") would make the name absolute on the platform that has drives.
  if (name.size() >= 2 && name[1] == ':') return false;
  return true;
}

std::optional<std::string> find_legacy_audio(const std::filesystem::path& folder) {
  // The array order is the priority: a folder with both mic.m4a and audio.wav answers audio.wav.
  static constexpr std::array<std::string_view, 4> kNames{"audio.mp3", "audio.wav", "audio.m4a",
                                                          "mic.m4a"};
  for (std::string_view name : kNames)
    if (path_present(folder / name)) return std::string(name);
  return std::nullopt;
}

bool has_raw_capture_files(const std::filesystem::path& folder) {
  return path_present(folder / kMicRawFile) || path_present(folder / kSystemRawFile);
}

bool is_unnumbered_audio_name(std::string_view name) {
  constexpr std::string_view kStem = "audio.";
  if (!name.starts_with(kStem)) return false;
  const std::string_view ext = name.substr(kStem.size());
  return !ext.empty() && ext.find('.') == std::string_view::npos;
}

std::pair<std::string, std::string> track_file_names(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::string stem(dot == std::string_view::npos ? name : name.substr(0, dot));
  const std::string ext(dot == std::string_view::npos ? "mp3" : name.substr(dot + 1));
  return {stem + ".mic." + ext, stem + ".system." + ext};
}

void move_track_files(const std::filesystem::path& source_folder, std::string_view source_name,
                      const std::filesystem::path& target_folder, std::string_view target_name) {
  const auto [source_mic, source_system] = track_file_names(source_name);
  const auto [target_mic, target_system] = track_file_names(target_name);
  // Moving "audio.mp3" to "audio_3.mp3" pairs audio.mic.mp3 with audio_3.mic.mp3, and likewise for
  // system. A failed rename leaves its source in place, and callers learn of it only through the
  // log.
  for (const auto& [from, to] :
       {std::pair{source_mic, target_mic}, {source_system, target_system}}) {
    const std::filesystem::path source = source_folder / from;
    if (!path_present(source)) continue;
    std::error_code ec;
    std::filesystem::rename(source, target_folder / to, ec);
    if (ec) log::error(kTarget, "Failed to move track {} → {}: {}", from, to, ec.message());
  }
}

} // namespace vorma::app::audio
