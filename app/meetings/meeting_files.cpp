/*
 * Finds and deletes what a meeting keeps on disk. The screenshot ids come from the database and
 * are passed to the removal, so they must be fetched while the screenshot rows still exist.
 * Removal goes from images to voice references to audio and stops at the first failure; since
 * missing files are no error, a repeated call gets past what is already gone.
 */
#include "app/meetings/meeting_files.h"

#include <cstdint>
#include <system_error>

#include "app/audio/storage.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/screenshot/screenshots.h"
#include "app/speaker/voiceref_shards.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::meetings {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "vorma_app::database";

// Succeeds when the path does not exist; `what` only names the kind of file in the error text.
Status remove_file(const fs::path& path, std::string_view what) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail("Failed to remove {} {}: {}", what, path.string(), ec.message());
  return {};
}

} // namespace

Result<std::vector<std::string>> fetch_screenshot_ids(database::DbPool& pool,
                                                      std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  auto stmt = reader.connection().prepare_cached(
      "SELECT id FROM screenshot WHERE meetingId = ?1 ORDER BY startTime, createdAt");
  if (!stmt) return fail("Failed to prepare fetch_screenshots: {}", stmt.error().message);
  auto failed = [&](const std::string& error) {
    return fail("Failed to query screenshots of {}: {}", meeting_id, error);
  };
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error().message);
  std::vector<std::string> ids;
  for (;;) {
    auto more = stmt->step();
    if (!more) return failed(more.error().message);
    // A step without a row ends the list, so a meeting without screenshots gives an empty vector,
    // not an error.
    if (!*more) break;
    auto id = stmt->get<std::string>(0);
    if (!id) return failed(id.error().message);
    ids.push_back(std::move(*id));
  }
  return ids;
}

Status remove_meeting_files(const fs::path& media_dir, const fs::path& audio_dir,
                            const fs::path& voicerefs_dir, std::string_view meeting_id,
                            std::span<const std::string> screenshot_ids) {
  // The id names files in three folders: check it before any of them is touched.
  if (!is_uuid_v4(meeting_id)) return fail("Refusing to delete audio for unsafe id {}", meeting_id);

  for (const std::string& shot : screenshot_ids) {
    // The id becomes part of a file name, so one of the wrong form is never turned into a path. It
    // costs only its own image; the rest of the removal goes on.
    if (!is_uuid_v4(shot)) {
      log::warn(kTarget, "Skipping screenshot with unsafe id {} of meeting {}", shot, meeting_id);
      continue;
    }
    if (auto removed =
            remove_file(screenshot::screenshot_png_path(media_dir, shot), "screenshot PNG");
        !removed)
      return removed;
  }

  const std::string id(meeting_id);
  // All paths are gathered before the first one is removed, numbered shards ahead of the two lane
  // files, which are tried whether or not they exist.
  std::vector<fs::path> voicerefs;
  for (std::uint32_t n : speaker::list_numbered_shards(voicerefs_dir, id))
    voicerefs.push_back(speaker::shard_path(voicerefs_dir, id, n));
  for (int source_flag : {0, 1})
    voicerefs.push_back(speaker::legacy_voiceref_path(voicerefs_dir, id, source_flag));
  for (const fs::path& path : voicerefs)
    if (auto removed = remove_file(path, "voiceref shard"); !removed) return removed;

  // Audio goes last, so it is still there whenever an earlier removal fails.
  return audio::delete_meeting_audio(audio_dir, id);
}

} // namespace vorma::app::meetings
