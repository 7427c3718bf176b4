/*
 * Reads, counts and deletes the screenshot rows of the library and builds the path of the PNG that
 * belongs to each. The queries share one pattern: take a connection from the pool, prepare a
 * cached statement, bind the id, then step, with each failure wrapped in the message of its
 * operation. The listing uses a reader and the other pool functions the writer, while
 * `screenshot_texts` works on whatever connection its caller holds. Deleting is the one operation
 * that touches both the disk and the table.
 */
#include "app/screenshot/screenshots.h"

#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/transcript/segments.h"

namespace vorma::app::screenshot {
namespace {

// Reads columns by position, so the order must match the SELECT in `fetch_screenshots`. The row
// has no path column, which is why the last field is left empty.
Result<Screenshot> screenshot_from_row(const database::Statement& stmt) {
  VORMA_ASSIGN_OR_RETURN(auto id, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(auto meeting, stmt.get<std::string>(1));
  // Read as an optional because segmentId may be NULL, as it is for pasted images.
  VORMA_ASSIGN_OR_RETURN(auto segment, stmt.get<std::optional<std::string>>(2));
  VORMA_ASSIGN_OR_RETURN(auto start, stmt.get<double>(3));
  VORMA_ASSIGN_OR_RETURN(auto width, stmt.get<std::int64_t>(4));
  VORMA_ASSIGN_OR_RETURN(auto height, stmt.get<std::int64_t>(5));
  VORMA_ASSIGN_OR_RETURN(auto created, stmt.get<double>(6));
  return Screenshot{std::move(id), std::move(meeting), std::move(segment), start, width, height,
                    created,       std::nullopt};
}

} // namespace

// Keys come out in the order they are assigned here, and the paste test pins that order. A missing
// segment is written as null, whereas a missing path leaves its key out.
OrderedJson write_screenshot_json(const Screenshot& shot) {
  OrderedJson json = OrderedJson::object();
  json["id"] = shot.id;
  json["meetingId"] = shot.meeting_id;
  json["segmentId"] = shot.segment_id ? OrderedJson(*shot.segment_id) : OrderedJson(nullptr);
  // JSON has no form for NaN or infinity, so both times go through the helper instead of being
  // assigned directly.
  json["startTime"] = transcript::finite_number_json(shot.start_time);
  json["width"] = shot.width;
  json["height"] = shot.height;
  json["createdAt"] = transcript::finite_number_json(shot.created_at);
  if (shot.path) json["path"] = *shot.path;
  return json;
}

std::filesystem::path screenshot_png_path(const std::filesystem::path& folder,
                                          std::string_view id) {
  // Storing and deleting both build the name here, which keeps them on the same file.
  return folder / (std::string(id) + ".png");
}

Result<std::vector<Screenshot>> fetch_screenshots(database::DbPool& pool,
                                                  std::string_view meeting_id) {
  // Declared before the statement so that it is destroyed after it; the statement runs on this
  // reader's connection.
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to prepare fetch_screenshots: {}", reader.error().message);
  auto stmt = reader->connection().prepare_cached(
      "SELECT id, meetingId, segmentId, startTime, width, height, createdAt FROM screenshot "
      "WHERE meetingId = ?1 ORDER BY startTime ASC, createdAt ASC");
  if (!stmt) return fail("Failed to prepare fetch_screenshots: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("Failed to fetch screenshots: {}", bound.error().message);
  std::vector<Screenshot> shots;
  for (;;) {
    // A step has three outcomes: an error, false at the end of the rows, or true with a row to
    // read. An error in any row drops the ones already collected.
    auto more = stmt->step();
    if (!more) return fail("Failed to fetch screenshots: {}", more.error().message);
    if (!*more) break;
    auto shot = screenshot_from_row(*stmt);
    if (!shot) return fail("Failed to collect screenshots: {}", shot.error().message);
    shots.push_back(std::move(*shot));
  }
  return shots;
}

Result<std::vector<ScreenshotText>>
screenshot_texts(database::Connection& conn, std::string_view meeting_id, bool with_text_only) {
  // The optional condition ends in a space so that ORDER BY stays separate. COALESCE lets a NULL
  // be read as a string, so without the filter a pending screenshot and one with no text look
  // alike: both give "".
  auto stmt = conn.prepare_cached(fmt::format(
      "SELECT id, startTime, COALESCE(ocrText, '') FROM screenshot WHERE meetingId = ?1 {}"
      "ORDER BY startTime ASC, createdAt ASC",
      with_text_only ? "AND ocrText IS NOT NULL AND ocrText != '' " : ""));
  if (!stmt) return fail("Failed to prepare screenshot query: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("Failed to query screenshots: {}", bound.error().message);
  std::vector<ScreenshotText> shots;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to query screenshots: {}", more.error().message);
    if (!*more) break;
    auto id = stmt->get<std::string>(0);
    auto start = stmt->get<double>(1);
    auto text = stmt->get<std::string>(2);
    if (!id) return fail("Failed to collect screenshots: {}", id.error().message);
    if (!start) return fail("Failed to collect screenshots: {}", start.error().message);
    if (!text) return fail("Failed to collect screenshots: {}", text.error().message);
    shots.push_back({std::move(*id), *start, std::move(*text)});
  }
  return shots;
}

Result<std::vector<TimedScreenText>> screenshot_texts_for_summary(database::DbPool& pool,
                                                                  std::string_view meeting_id) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to prepare screenshot query: {}", writer.error().message);
  // Passes true, so neither pending screenshots nor those with the empty text get into the
  // summary. The error already has its wording and is returned as it is.
  VORMA_ASSIGN_OR_RETURN(auto shots, screenshot_texts(writer->connection(), meeting_id, true));
  std::vector<TimedScreenText> texts;
  texts.reserve(shots.size());
  for (ScreenshotText& shot : shots)
    texts.push_back({shot.start_time, std::move(shot.text)});
  return texts;
}

Result<bool> meeting_has_screenshots(database::DbPool& pool, std::string_view meeting_id) {
  auto failed = [&](const Error& error) {
    return fail("Failed to check screenshots for {}: {}", meeting_id, error.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // EXISTS stops at the first match and yields exactly one row, 0 or 1, so the step below is
  // checked for an error but not for the end of the rows.
  auto stmt = writer->connection().prepare_cached(
      "SELECT EXISTS (SELECT 1 FROM screenshot WHERE meetingId = ?1)");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  auto exists = stmt->get<bool>(0);
  if (!exists) return failed(exists.error());
  return *exists;
}

Result<std::int64_t> count_pending_ocr(database::DbPool& pool, std::string_view meeting_id) {
  auto failed = [](const Error& error) {
    return fail("Failed to count pending screenshot OCR: {}", error.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // COUNT also yields one row, even for an unknown meeting, where it is 0. Rows with ocrText NULL,
  // '' and 'Q3' count as 1, since the empty text means recognition has finished.
  auto stmt = writer->connection().prepare_cached(
      "SELECT COUNT(*) FROM screenshot WHERE meetingId = ?1 AND ocrText IS NULL");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  auto count = stmt->get<std::int64_t>(0);
  if (!count) return failed(count.error());
  return *count;
}

Result<std::optional<std::string>> delete_screenshot(database::DbPool& pool,
                                                     const std::filesystem::path& media_dir,
                                                     std::string_view id) {
  const std::filesystem::path png = screenshot_png_path(media_dir, id);
  std::error_code error;
  // The file goes before the row and before the writer is locked. If the row's delete then fails,
  // a second call gets past the missing file and can still remove the row.
  std::filesystem::remove(png, error);
  if (error && error != std::errc::no_such_file_or_directory)
    return fail("Failed to remove screenshot PNG {}: {}", png.string(), error.message());

  auto failed = [&](const Error& cause) {
    return fail("Failed to delete screenshot {}: {}", id, cause.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // RETURNING hands back the meeting in the same statement that deletes the row, so no separate
  // lookup is needed beforehand.
  auto stmt = writer->connection().prepare_cached(
      "DELETE FROM screenshot WHERE id = ?1 RETURNING meetingId");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  // No row had this id. That is a success without a meeting, which lets the caller tell that
  // nothing changed.
  if (!*row) return std::optional<std::string>{};
  // Taken as an owned string before the next step, which moves the statement off this row.
  auto meeting = stmt->get<std::string>(0);
  if (!meeting) return failed(meeting.error());
  // Finish the statement so the delete is complete before the writer goes back.
  if (auto rest = stmt->step(); !rest) return failed(rest.error());
  return std::optional<std::string>{std::move(*meeting)};
}

} // namespace vorma::app::screenshot
