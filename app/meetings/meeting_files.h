// The files a meeting owns outside the database: its screenshots' images in
// the media folder, its voice-reference shards and lane files, and its audio
// folder. Removing them comes before the row's deletion.
//
//   auto ids = fetch_screenshot_ids(pool, id);
//   if (auto removed = remove_meeting_files(media, audio, voicerefs, id, *ids); !removed) ...
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::meetings {

// On a reader: the ids of the meeting's screenshots, by startTime, then
// createdAt. Failures: "Failed to prepare fetch_screenshots: {}", "Failed to
// query screenshots of {id}: {}".
Result<std::vector<std::string>> fetch_screenshot_ids(database::DbPool& pool,
                                                      std::string_view meeting_id);

// Deletes, in order: "{screenshot}.png" of each screenshot in `media_dir`;
// the meeting's shards "{id}.{n}.mixed.data" (ascending n) and lane files
// "{id}.mic.data", "{id}.system.data" in `voicerefs_dir`; the folder `id`
// under `audio_dir` with everything in it. What does not exist is no error.
// A meeting id that is not a lowercase UUID v4 is refused before anything is
// touched: "Refusing to delete audio for unsafe id {id}"; a screenshot id that
// is not one is skipped with a warning. Other failures stop the call, leaving
// removed what was removed: "Failed to remove screenshot PNG {path}: {}",
// "Failed to remove voiceref shard {path}: {}", "Failed to delete audio dir {path}: {}".
Status remove_meeting_files(const std::filesystem::path& media_dir,
                            const std::filesystem::path& audio_dir,
                            const std::filesystem::path& voicerefs_dir, std::string_view meeting_id,
                            std::span<const std::string> screenshot_ids);

} // namespace vorma::app::meetings
