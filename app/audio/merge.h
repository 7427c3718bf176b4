// Merging a meeting's audio into the meeting before it: the secondary's
// stretch files move into the primary's folder under free numbers, placed at
// their meeting time plus the gap between the two meetings' starts, and the
// primary's manifest lists both meetings' stretches in time order.
//
//   if (auto merged = merge_audio(audio_dir, voicerefs_dir, first, t0, second, t1); !merged)
//     log::error(target, "... audio merge failed post-commit ...: {}", merged.error().message);
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "app/audio/segment_manifest.h"
#include "vorma-core/error.h"

namespace vorma::app::audio {

// Moves the secondary meeting's audio into the primary's folder; the starts
// are seconds since the Unix epoch. Ids that are not meeting ids fail
// ("merge_audio: unsafe meeting id {}"); a shard that cannot be moved is
// logged and skipped. The secondary's folder goes only once it holds no audio
// file that stayed behind.
Status merge_audio(const std::filesystem::path& audio_dir,
                   const std::filesystem::path& voicerefs_dir, std::string_view primary_id,
                   double primary_start, std::string_view secondary_id, double secondary_start);

// A folder's stretches: the manifest's entries whose files exist, in manifest
// order; without a readable manifest the unnumbered file at 0.0; nothing for
// a folder that does not exist.
std::vector<AudioSegment> read_manifest_for_merge(const std::filesystem::path& folder);

} // namespace vorma::app::audio
