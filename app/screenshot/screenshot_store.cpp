/*
 * Turns pixels into a PNG file and a database row that share one new id. Pasted bytes are decoded
 * first and then take the same path as any other image through `store_screenshot`. The file is
 * written before the row is inserted, so a row is never added for an image that failed to be
 * written, and a failed insert takes the file away again. The live-meeting check and the
 * elapsed-time clock are separate calls, to be made by the caller before storing.
 */
#include "app/screenshot/screenshot_store.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/frame/state.h"
#include "app/meetings/meeting.h"
#include "app/meetings/meeting_reads.h"
#include "app/screenshot/image_codec.h"
#include "app/session/session.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::screenshot {
namespace {

constexpr std::string_view kTarget = "vorma_app::screenshot";

Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail("{}", std::error_code(errno, std::generic_category()).message());
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closed by hand because buffered bytes may reach the disk only now; a full disk can show up
  // here, and the destructor would drop that error.
  out.close();
  if (!out) return fail("{}", std::error_code(errno, std::generic_category()).message());
  return {};
}

} // namespace

Result<screenshot::Screenshot> store_screenshot(database::DbPool& pool,
                                                const std::filesystem::path& media_dir,
                                                const NewScreenshot& shot) {
  screenshot::Screenshot stored;
  // Chosen before anything is written, as it names both the file and the row.
  stored.id = new_uuid_v4();
  std::error_code error;
  // A folder that already exists is no error, so this can run for every screenshot.
  std::filesystem::create_directories(media_dir, error);
  if (error) return fail("Failed to create media dir {}: {}", media_dir.string(), error.message());
  const std::filesystem::path path = screenshot::screenshot_png_path(media_dir, stored.id);

  screen::RgbaImage image{shot.rgba, shot.width, shot.height};
  auto png = encode_rgba_png(image);
  if (!png) return fail("PNG encode failed: {}", png.error().message);
  if (auto written = write_file(path, *png); !written) {
    // Removes what a broken write may have left behind. The outcome is ignored so that the write
    // error is the one reported.
    std::filesystem::remove(path, error);
    return fail("Failed to write PNG {}: {}", path.string(), written.error().message);
  }

  stored.meeting_id = shot.meeting_id;
  stored.segment_id = shot.segment_id;
  stored.start_time = shot.start_time;
  stored.width = shot.width;
  stored.height = shot.height;
  stored.created_at = now_seconds();
  stored.path = path.string();
  // The writer is released when the lambda returns, so the clean-up below does not hold it.
  auto inserted = [&]() -> Status {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
    VORMA_TRY(database::run_statement(
        writer.connection(),
        "INSERT INTO screenshot (id, meetingId, segmentId, startTime, width, height, createdAt) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        stored.id, stored.meeting_id, stored.segment_id, stored.start_time, stored.width,
        stored.height, stored.created_at));
    return {};
  }();
  if (!inserted) {
    std::string message =
        fmt::format("Failed to insert screenshot {}: {}", stored.id, inserted.error().message);
    // `remove` also answers false for a file that is already gone; only a real error is worth a
    // warning.
    if (!std::filesystem::remove(path, error) && error)
      log::warn(kTarget,
                "Failed to clean up orphan screenshot PNG at {}: {} (after DB insert failure: {})",
                path.string(), error.message(), message);
    // The insert failure is returned even when the clean-up failed too.
    return fail("{}", message);
  }
  return stored;
}

Status require_active_meeting(AppState& state, std::string_view meeting_id) {
  std::optional<std::string> live;
  // Without a session `live` stays empty and is refused just like a different meeting.
  if (state.session) live = session::active_meeting_id(*state.session);
  if (!live || *live != meeting_id) return fail("screenshot_requires_active_meeting");
  return {};
}

Result<double> meeting_elapsed_seconds(database::DbPool& pool, std::string_view meeting_id) {
  auto meeting = meetings::fetch_meeting(pool, meeting_id);
  if (!meeting) return fail("Failed to load meeting {}: {}", meeting_id, meeting.error().message);
  if (!*meeting) return fail("Meeting {} not found", meeting_id);
  // A clock set back gives zero rather than a negative time: startedAt 100 and now 98 would
  // otherwise be -2.
  return std::max(0.0, now_seconds() - (*meeting)->started_at);
}

Result<screenshot::Screenshot> decode_and_store_pasted_image(database::DbPool& pool,
                                                             const std::filesystem::path& media_dir,
                                                             std::string meeting_id,
                                                             double start_time,
                                                             std::span<const std::uint8_t> bytes) {
  auto image = decode_pasted_image(bytes);
  if (!image) return fail("screenshot_paste_decode_failed: {}", image.error().message);
  // `segment_id` is left unset, so a pasted image is stored with a NULL segmentId.
  NewScreenshot shot;
  shot.meeting_id = std::move(meeting_id);
  shot.start_time = start_time;
  shot.width = image->width;
  shot.height = image->height;
  // Moved, not copied: at 50 megapixels the pixels take 200 MB.
  shot.rgba = std::move(image->pixels);
  return store_screenshot(pool, media_dir, shot);
}

} // namespace vorma::app::screenshot
