/*
 * Copies a meeting's audio and screenshots into an export folder under names built from one base
 * name. copy_audio resolves the export folder, then the meeting's own directory, and takes the
 * manifest route when a manifest is present, the single-file route otherwise. copy_screenshots
 * hands its work to run_blocking with its own copies of the arguments. Manifest entries and
 * screenshots are numbered by position in their list, so a skipped one leaves a gap instead of
 * shifting later names. A failed audio copy ends the call with an error, while a failed screenshot
 * copy is logged and passed over.
 */
#include "app/export/sidecars.h"

#include <system_error>

#include <fmt/core.h>

#include "app/audio/meeting_folder.h"
#include "app/audio/segment_manifest.h"
#include "app/export/files.h"
#include "app/frame/blocking.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::exports {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "vorma_app::export::sidecars";

// Turns a path into text for log lines and returned lists; the file operations here keep using the
// fs::path itself.
std::string path_text(const fs::path& path) { return to_valid_utf8(path.string()); }

// The text after the last "." of a file name; "mp3" for a name without one,
// with nothing after it, starting with its only dot, or not valid UTF-8.
std::string audio_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // In ".ogg" the dot is at index 0; in "take." it is at 4, so dot + 1 equals the size 5 and no
  // extension would follow.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return "mp3";
  const std::string_view extension = name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return "mp3";
  return std::string(extension);
}

// The manifest's entries, or none when it cannot be read or parsed.
std::vector<audio::AudioSegment> manifest_entries(const fs::path& manifest) {
  auto entries = audio::load_segment_manifest(manifest);
  if (!entries) {
    // The failure goes no further than this debug line: the caller sees an empty list and reports
    // success with zero copies.
    log::debug(kLog, "copy_audio: {}", entries.error().message);
    return {};
  }
  // *entries is an lvalue, so without the move the whole vector would be copied.
  return std::move(*entries);
}

// Numbers by manifest position, counting entries that are passed over: with only entries 0 and 2
// present, base "weekly" gives weekly_0 and weekly_2. The first copy that fails turns the whole
// result into an error, but files already copied stay in the folder.
Result<std::vector<std::string>> copy_manifest_audio(const fs::path& meeting_dir,
                                                     const fs::path& folder,
                                                     std::string_view meeting_id,
                                                     std::string_view base) {
  std::vector<std::string> copies;
  const auto entries = manifest_entries(meeting_dir / audio::kManifestFile);
  for (std::size_t n = 0; n < entries.size(); ++n) {
    const std::string& file = entries[n].file;
    // Only a plain file name stays inside the meeting's folder; anything else
    // ("../x", an absolute path) is passed over like a missing file.
    if (!audio::is_plain_file_name(file)) {
      log::debug(kLog, "copy_audio: {}", audio::non_plain_segment_warning(file));
      continue;
    }
    const fs::path source = meeting_dir / file;
    if (!audio::path_present(source)) continue;
    // Because n is part of the name, two entries naming the same file still get separate targets.
    const fs::path target = folder / fmt::format("{}_{}.{}", base, n, audio_extension(file));
    if (auto copied = replace_with_copy(source, target); !copied)
      return fail("Failed to copy {}: {}", file, copied.error().message);
    copies.push_back(path_text(target));
  }
  log::info(kLog, "Exported {} audio file(s) for meeting {}", copies.size(), meeting_id);
  return copies;
}

// Finding no audio file is a success with an empty list. Leftover raw capture files only raise the
// log level from debug to warning.
Result<std::vector<std::string>> copy_legacy_audio(const fs::path& meeting_dir,
                                                   const fs::path& folder,
                                                   std::string_view meeting_id,
                                                   std::string_view base) {
  auto name = audio::find_legacy_audio(meeting_dir);
  if (!name) {
    if (audio::has_raw_capture_files(meeting_dir))
      log::warn(kLog,
                "copy_audio: meeting {} has mic.raw/system.raw but no mixed audio file — the "
                "action ran before mix completed, OR mix failed (encode error, missing inputs). "
                "Audio was not copied.",
                meeting_id);
    else
      log::debug(kLog, "copy_audio: meeting {} has no playable audio file; nothing to export",
                 meeting_id);
    return std::vector<std::string>();
  }
  // For "mic.m4a" the last dot is at 3, so substr(4) gives "m4a". There is no "mp3" fallback here:
  // a name without a dot would make npos + 1 wrap to 0 and yield the whole name.
  const std::string extension = name->substr(name->rfind('.') + 1);
  const fs::path target = folder / fmt::format("{}.{}", base, extension);
  if (auto copied = replace_with_copy(meeting_dir / *name, target); !copied)
    return fail("Failed to copy audio: {}", copied.error().message);
  log::info(kLog, "Exported {} audio file(s) for meeting {}", 1, meeting_id);
  return std::vector<std::string>{path_text(target)};
}

// Removes base_K.png for K = `from`, from + 1, ... up to the first K that is
// not a regular file there.
void remove_stale_copies(const fs::path& folder, std::string_view base, std::size_t from) {
  // The loop has no bound of its own and ends only through the returns. From 3, with copies 3 and
  // 4 present, it removes both and stops at 5.
  for (std::size_t k = from;; ++k) {
    const fs::path stale = folder / fmt::format("{}_{}.png", base, k);
    std::error_code ec;
    if (!fs::is_regular_file(stale, ec) || ec) return;
    // The removal runs in the if's initializer and ec is tested after it. A failure also leaves
    // the higher-numbered copies in place.
    if (fs::remove(stale, ec); ec) {
      log::warn(kLog, "copy_screenshots: could not remove {} ({})", path_text(stale), ec.message());
      return;
    }
  }
}

Result<std::vector<std::string>>
copy_screenshots_now(const std::string& directory, const std::vector<std::string>& folders,
                     const std::vector<screenshot::Screenshot>& screenshots,
                     const fs::path& media_dir, const std::string& base, bool keep_stale_copies) {
  fs::path folder;
  // Only a run with something to copy may create the subfolders. With an empty list the path is
  // merely joined, and a folder that does not exist has no stale copies to clear.
  if (!screenshots.empty()) {
    VORMA_ASSIGN_OR_RETURN(folder, resolve_export_folder(directory, folders));
  } else {
    VORMA_ASSIGN_OR_RETURN(folder, join_export_subfolder(directory, folders));
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::vector<std::string>();
  }

  std::vector<std::string> copies;
  for (std::size_t n = 0; n < screenshots.size(); ++n) {
    const fs::path source = screenshot::screenshot_png_path(media_dir, screenshots[n].id);
    const fs::path target = folder / fmt::format("{}_{}.png", base, n);
    if (auto copied = replace_with_copy(source, target); !copied) {
      // The number stays taken, so the document's later image links still match.
      log::warn(kLog, "copy_screenshots: skipped {} ({})", path_text(source),
                copied.error().message);
      continue;
    }
    copies.push_back(path_text(target));
  }
  // Starts at the list's size, not at copies.size(): with three screenshots and the second
  // skipped, two copies were made, and starting at 2 would delete the base_2.png just written.
  if (!keep_stale_copies) remove_stale_copies(folder, base, screenshots.size());
  if (!copies.empty()) log::info(kLog, "Exported {} screenshot(s) beside {}", copies.size(), base);
  return copies;
}

} // namespace

Result<std::vector<std::string>> copy_audio(std::string_view directory,
                                            const std::vector<std::string>& folders,
                                            const fs::path& audio_root, std::string_view meeting_id,
                                            std::string_view base) {
  // Resolved before the meeting is looked at, so a missing export directory is an error even when
  // there is no audio to copy.
  VORMA_ASSIGN_OR_RETURN(auto folder, resolve_export_folder(directory, folders));
  // The id reaches the file system only once checked as one.
  const auto meeting_dir = audio::meeting_audio_folder(audio_root, meeting_id);
  std::error_code ec;
  if (!meeting_dir || !fs::is_directory(*meeting_dir, ec)) {
    log::debug(kLog, "copy_audio: meeting_dir {} does not exist; nothing to export",
               path_text(audio_root / std::string(meeting_id)));
    return std::vector<std::string>();
  }
  // Presence alone decides the route. A manifest that is there but cannot be parsed does not fall
  // back to the single-file search.
  if (audio::path_present(*meeting_dir / audio::kManifestFile))
    return copy_manifest_audio(*meeting_dir, folder, meeting_id, base);
  return copy_legacy_audio(*meeting_dir, folder, meeting_id, base);
}

Result<std::vector<std::string>>
copy_screenshots(AppHandle& app, std::string_view directory,
                 const std::vector<std::string>& folders,
                 const std::vector<screenshot::Screenshot>& screenshots, const fs::path& media_dir,
                 std::string_view base, bool keep_stale_copies) {
  // directory and base become owned strings because a captured string_view would dangle if the
  // caller's text were gone when the task runs.
  return run_blocking<std::vector<std::string>>(app, [directory = std::string(directory), folders,
                                                      screenshots, media_dir,
                                                      base = std::string(base), keep_stale_copies] {
    return copy_screenshots_now(directory, folders, screenshots, media_dir, base,
                                keep_stale_copies);
  });
}

} // namespace vorma::app::exports
