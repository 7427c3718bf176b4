// Turning an RGBA image into a stored screenshot of a meeting: the PNG in the
// media folder first, then its `screenshot` row. Also the live-meeting check
// and the meeting-time clock that the paste and the region capture share.
//
//   auto shot = store_screenshot(pool, media_dir, {.meeting_id = id, .start_time = t, ...});
//   if (auto live = require_active_meeting(state, id); !live) return live.error();
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/screenshot/screenshots.h"
#include "vorma-core/error.h"

namespace vorma::app {
struct AppState;
}

namespace vorma::app::screenshot {

struct NewScreenshot {
  std::string meeting_id;
  std::optional<std::string> segment_id;
  double start_time = 0; // seconds since the meeting's startedAt
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba; // width * height * 4, rows top-down
};

// Blocking. A fresh id, "{id}.png" written, then the row (ocrText NULL); the
// file goes again when the insert fails. Answers the screenshot with `path`.
// Errors: "Failed to create media dir {dir}: {}", "PNG encode failed: {}",
// "Failed to write PNG {path}: {}", "Failed to insert screenshot {id}: {}".
Result<screenshot::Screenshot> store_screenshot(database::DbPool& pool,
                                                const std::filesystem::path& media_dir,
                                                const NewScreenshot& shot);

// Succeeds only while `meeting_id` is the meeting being recorded; else
// "screenshot_requires_active_meeting".
Status require_active_meeting(AppState& state, std::string_view meeting_id);

// Blocking. Seconds from the meeting's startedAt to now, never negative.
// Errors: "Failed to load meeting {id}: {}", "Meeting {id} not found".
Result<double> meeting_elapsed_seconds(database::DbPool& pool, std::string_view meeting_id);

// Blocking. Decodes pasted image bytes (PNG, JPEG, GIF, WebP or BMP, at most 32 MiB and
// 50 megapixels) and stores them as RGBA. Decoding errors read
// "screenshot_paste_decode_failed: {}"; then those of `store_screenshot`.
Result<screenshot::Screenshot> decode_and_store_pasted_image(database::DbPool& pool,
                                                             const std::filesystem::path& media_dir,
                                                             std::string meeting_id,
                                                             double start_time,
                                                             std::span<const std::uint8_t> bytes);

} // namespace vorma::app::screenshot
