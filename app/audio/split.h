// Splitting a meeting's audio at a cut: the audio from the cut on moves into
// the new meeting's folder (shards after the cut whole, the shard across it
// cut in two), and both folders get manifests that match.
//
//   if (auto split = split_audio(audio_dir, voicerefs_dir, original, created, 240.0); !split)
//     log::error(target, "... audio split failed post-commit ...: {}", split.error().message);
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "app/audio/segment_manifest.h"
#include "vorma-core/error.h"

namespace vorma::app::audio {

// Moves the source meeting's audio from `cut_seconds` of its meeting time on
// into the new meeting's folder, which starts at that time. Ids that are not
// meeting ids fail ("split_audio: unsafe meeting id {}"); a cut of 0 or less
// fails. A failure after shards were moved or cut still leaves both folders
// with manifests for where their shards lie.
Status split_audio(const std::filesystem::path& audio_dir,
                   const std::filesystem::path& voicerefs_dir, std::string_view source_id,
                   std::string_view new_id, double cut_seconds);

// Gives `folder` the manifest form of `segments`: none for an empty list, the
// single entry renamed to audio.mp3 (with its tracks) without a manifest,
// else segments.json. Errors: "rename {} → {}: {}", "serialise manifest: {}",
// "write {}: {}".
Status write_folder_manifest(const std::filesystem::path& folder,
                             std::span<const AudioSegment> segments);

// Cuts the microphone and system tracks of one shard at `cut_sample`, as the
// shard was cut: the tail goes to `new_name`'s tracks in `new_folder`. A track
// that cannot be cut is logged and left whole; this never fails the split.
void cut_track_files(const std::filesystem::path& source_folder,
                     const std::filesystem::path& new_folder, std::string_view source_name,
                     std::string_view new_name, std::size_t cut_sample);

} // namespace vorma::app::audio
