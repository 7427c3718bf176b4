/*
 * Stores, replaces and deletes single rows of sync_state, each found by a prefix joined to a
 * meeting id. Both mark functions go through put_time, which turns the time into text and upserts
 * it, and then wrap a database error in their own message. Nothing here begins or commits a
 * transaction, so after a failed Status the rollback is up to the caller.
 */
#include "app/meetings/meeting_sync_keys.h"

#include <array>
#include <charconv>

#include "app/database/connection.h"

namespace vorma::app::meetings {

std::string sync_time_text(double seconds) {
  // Fixed notation without a precision gives the shortest text that round-trips.
  std::array<char, 400> buffer{};
  // The largest double has 309 digits before the point in fixed notation, which the 400-character
  // buffer holds.
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                       std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

namespace {

Status put_time(database::Connection& conn, std::string_view key, double at) {
  // The conflict clause needs k to be unique; excluded.v is the value just offered.
  VORMA_TRY(database::run_statement(
      conn,
      "INSERT INTO sync_state (k, v) VALUES (?1, ?2) ON CONFLICT(k) DO UPDATE SET v = excluded.v",
      std::string(key), sync_time_text(at)));
  return {};
}

} // namespace

Status mark_phone_ended_here(database::Connection& conn, std::string_view meeting_id, double at) {
  if (auto put = put_time(conn, std::string(kPhoneEndedHerePrefix) + std::string(meeting_id), at);
      !put)
    return fail("Failed to stamp {} as ended here: {}", meeting_id, put.error().message);
  return {};
}

Status mark_killed_recording(database::Connection& conn, std::string_view meeting_id, double at) {
  if (auto put = put_time(conn, std::string(kKilledRecordingPrefix) + std::string(meeting_id), at);
      !put)
    return fail("Failed to note {} as left recording: {}", meeting_id, put.error().message);
  return {};
}

Status clear_import_recorded(database::Connection& conn, std::string_view meeting_id) {
  // Prepare, bind and run failures all leave through this one message.
  const auto failed = [&](const Error& e) {
    return fail("Failed to forget when {} was recorded: {}", meeting_id, e.message);
  };
  auto stmt = conn.prepare_cached("DELETE FROM sync_state WHERE k = ?1");
  if (!stmt) return failed(stmt.error());
  const std::string key = std::string(kImportRecordedPrefix) + std::string(meeting_id);
  if (auto bound = stmt->bind_all(key); !bound) return failed(bound.error());
  if (auto ran = stmt->run(); !ran) return failed(ran.error());
  return {};
}

} // namespace vorma::app::meetings
