/*
 * Moves the audio of a secondary meeting into a primary meeting's folder and rewrites the
 * primary's segment list on one time line. merge_audio checks both ids, migrates the voiceref
 * shards, then reads both folders through read_manifest_for_merge. Each incoming file is renamed
 * to a free numbered name, with its tracks, and its offset is shifted. The secondary folder goes
 * only when no audio is found in it, and the sorted list is then written or, where a lone
 * unnumbered file needs none, the manifest removed.
 */
#include "app/audio/merge.h"

#include <algorithm>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "app/audio/meeting_folder.h"
#include "app/speaker/voiceref_migration.h"
#include "vorma-core/log.h"

namespace vorma::app::audio {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio";
namespace fs = std::filesystem;

std::string extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A missing or empty extension falls back to "mp3", so the numbered name built from it always
  // has one.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "mp3";
  return std::string(name.substr(dot + 1));
}

// Audio files still in `folder`: stretches an unreadable manifest hid from
// the merge, or shards that could not be moved. Their folder must stay.
std::vector<std::string> audio_left_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Track files such as audio.mic.mp3 match too, so a track whose move failed also keeps the
    // folder.
    if (name.ends_with(".mp3") || name.ends_with(".wav") || name.ends_with(".m4a"))
      names.push_back(name);
  }
  // Directory order is unspecified; sorting makes the warning text stable.
  std::sort(names.begin(), names.end());
  return names;
}

void remove_folder(const fs::path& folder, std::string_view warning) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) log::warn(kTarget, "{} {}: {}", warning, folder.string(), ec.message());
}

} // namespace

// A readable manifest decides alone, even if no entry survives the checks. The fixed-name lookup,
// with offset 0, serves folders whose manifest is absent or unreadable.
std::vector<AudioSegment> read_manifest_for_merge(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return {};
  const fs::path manifest = folder / kManifestFile;
  if (path_present(manifest)) {
    if (auto segments = load_segment_manifest(manifest)) {
      std::vector<AudioSegment> existing;
      for (auto& segment : *segments) {
        if (!is_plain_file_name(segment.file)) {
          log::warn(kTarget, "{}", non_plain_segment_warning(segment.file));
          continue;
        }
        if (path_present(folder / segment.file)) existing.push_back(std::move(segment));
      }
      return existing;
    }
    log::warn(kTarget, "merge_audio: unreadable segments.json at {}", manifest.string());
  }
  if (auto file = find_legacy_audio(folder)) return {AudioSegment{*file, 0.0}};
  return {};
}

Status merge_audio(const fs::path& audio_dir, const fs::path& voicerefs_dir,
                   std::string_view primary_id, double primary_start, std::string_view secondary_id,
                   double secondary_start) {
  const auto primary = meeting_audio_folder(audio_dir, primary_id);
  if (!primary) return fail("merge_audio: unsafe meeting id {}", primary_id);
  const auto secondary = meeting_audio_folder(audio_dir, secondary_id);
  if (!secondary) return fail("merge_audio: unsafe meeting id {}", secondary_id);
  // Added to secondary offsets to express them from the primary's start: starts of 100 and 160
  // give 60, so a segment at 5 lands at 65. It is negative when the secondary began earlier.
  const double shift = secondary_start - primary_start;

  // Runs before the audio is looked at, so shards migrate even when the secondary has no audio and
  // the merge returns early.
  if (const std::size_t moved = speaker::migrate_voiceref_shards(voicerefs_dir, secondary_id,
                                                                 primary_id, shift, /*move=*/true))
    log::info(kTarget, "merge_audio: migrated {} voiceref shard(s) {} → {}", moved, secondary_id,
              primary_id);

  // Keeps the secondary's folder while it holds audio this merge did not move.
  const auto clear_secondary = [&](std::string_view warning) {
    if (!path_present(*secondary)) return;
    if (const auto left = audio_left_in(*secondary); !left.empty()) {
      log::warn(kTarget, "merge_audio: keeping secondary dir {}: it still holds {}",
                secondary->string(), fmt::format("{}", fmt::join(left, ", ")));
      return;
    }
    remove_folder(*secondary, warning);
  };

  const std::vector<AudioSegment> incoming = read_manifest_for_merge(*secondary);
  // Success without touching the primary: no folder is created and its manifest stays as it is.
  if (incoming.empty()) {
    clear_secondary("merge_audio: failed to remove empty secondary dir");
    return {};
  }

  std::error_code ec;
  fs::create_directories(*primary, ec);
  if (ec) return fail("Failed to create primary audio dir {}: {}", primary->string(), ec.message());

  std::vector<AudioSegment> merged = read_manifest_for_merge(*primary);
  std::map<std::string, unsigned> counters; // per extension
  for (const AudioSegment& segment : incoming) {
    const fs::path source = *secondary / segment.file;
    // Entries were present when read, but two may name the same file; the first moves it and the
    // second ends here.
    if (!path_present(source)) {
      log::warn(kTarget, "merge_audio: source shard missing at {}, skipping", source.string());
      continue;
    }
    const std::string ext = extension_of(segment.file);
    unsigned& c = counters[ext];
    // Probes the disk, not the list, so files that the primary's manifest omits are not
    // overwritten. With audio_0.mp3 and audio_1.mp3 present, two incoming mp3 files become audio_2
    // and audio_3, while a first wav becomes audio_0.wav.
    while (path_present(*primary / fmt::format("audio_{}.{}", c, ext)))
      ++c;
    const std::string name = fmt::format("audio_{}.{}", c++, ext);
    fs::rename(source, *primary / name, ec);
    if (ec) {
      log::error(kTarget, "merge_audio: failed to move {} → {}: {}", source.string(),
                 (*primary / name).string(), ec.message());
      continue;
    }
    // Tracks follow only after their audio file has moved; on a failed rename they stay beside it
    // under matching names.
    move_track_files(*secondary, segment.file, *primary, name);
    merged.push_back({name, segment.meeting_time_offset + shift});
  }
  clear_secondary("merge_audio: failed to remove secondary dir");

  // Stability keeps primary segments ahead of incoming ones at equal offsets, since they were put
  // in the list first.
  std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
    return a.meeting_time_offset < b.meeting_time_offset;
  });
  const fs::path manifest = *primary / kManifestFile;
  // Reached when no incoming file was moved, as moved ones are named "audio_<n>". A lone
  // "audio.<ext>" does without a manifest, so an existing one is removed; failing to do so is only
  // logged.
  if (merged.empty() || (merged.size() == 1 && is_unnumbered_audio_name(merged.front().file))) {
    if (path_present(manifest) && !fs::remove(manifest, ec))
      log::warn(kTarget, "merge_audio: failed to clear stale manifest: {}", ec.message());
    return {};
  }
  VORMA_TRY(write_segment_manifest(*primary, merged));
  log::info(kTarget, "merge_audio: wrote manifest with {} shards to {}", merged.size(),
            manifest.string());
  return {};
}

} // namespace vorma::app::audio
