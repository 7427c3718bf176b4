// The meeting's screenshots as the library stores them: one `screenshot` row
// per image and one "{id}.png" in the media folder. Lists them for the meeting
// view, gives their recognised texts to transcript rendering and the summary,
// and deletes one with its file.
//
//   auto shots = fetch_screenshots(pool, meeting_id);
//   auto png = screenshot_png_path(media_dir, shot.id);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::screenshot {

// A screenshot of a meeting; `path` is filled in only where an answer
// carries the image file's path.
struct Screenshot {
  std::string id;
  std::string meeting_id;
  std::optional<std::string> segment_id;
  double start_time = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  double created_at = 0;
  std::optional<std::string> path;

  bool operator==(const Screenshot&) const = default;
};

// The screenshot object: seven keys, then "path" only when the record has one.
OrderedJson write_screenshot_json(const Screenshot& screenshot);

// `folder` / "{id}.png": the one place a screenshot's image lives. The id is
// not checked here; callers holding an id from outside check it as a UUID.
std::filesystem::path screenshot_png_path(const std::filesystem::path& folder, std::string_view id);

// On a reader: the meeting's screenshots by startTime, then createdAt, with
// `path` empty. Fails as a whole: "Failed to prepare fetch_screenshots: {}",
// "Failed to fetch screenshots: {}", "Failed to collect screenshots: {}".
Result<std::vector<Screenshot>> fetch_screenshots(database::DbPool& pool,
                                                  std::string_view meeting_id);

// One screenshot's recognised text (empty when none).
struct ScreenshotText {
  std::string id;
  double start_time = 0;
  std::string text;
};

// On `conn`: the meeting's screenshots by start time, then creation time;
// `with_text_only` keeps only those with recognised text. Failures: "Failed to
// prepare screenshot query: {}", "Failed to query screenshots: {}", "Failed to
// collect screenshots: {}".
Result<std::vector<ScreenshotText>>
screenshot_texts(database::Connection& conn, std::string_view meeting_id, bool with_text_only);

// A screen text for the summary prompt.
struct TimedScreenText {
  double start_time = 0;
  std::string text;
};

// On the writer: the texts of the meeting's screenshots that have one, by time.
Result<std::vector<TimedScreenText>> screenshot_texts_for_summary(database::DbPool& pool,
                                                                  std::string_view meeting_id);

// On the writer: whether the meeting has a screenshot. Failure: "Failed to
// check screenshots for {meeting}: {}".
Result<bool> meeting_has_screenshots(database::DbPool& pool, std::string_view meeting_id);

// On the writer: the meeting's screenshots still waiting for text recognition
// (ocrText NULL). Failure: "Failed to count pending screenshot OCR: {}".
Result<std::int64_t> count_pending_ocr(database::DbPool& pool, std::string_view meeting_id);

// Blocking. Removes the image (a missing one is fine), then the row; the
// deleted row's meeting, or nothing when no row had that id. A failed removal
// keeps the row: "Failed to remove screenshot PNG {path}: {}"; "Failed to
// delete screenshot {id}: {}".
Result<std::optional<std::string>> delete_screenshot(database::DbPool& pool,
                                                     const std::filesystem::path& media_dir,
                                                     std::string_view id);

} // namespace vorma::app::screenshot
