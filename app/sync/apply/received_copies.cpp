#include "app/sync/apply/received_copies.h"

#include <fmt/format.h>

#include "app/calendar_link/meetings_calendar_link.h"
#include "app/database/connection.h"
#include "app/database/row_helpers.h"
#include "app/insights/dictation_insight.h"
#include "app/meetings/meetings_lifecycle.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {
namespace {

struct ScheduledRow {
  std::string id;
  std::optional<std::string> connection_id;
  std::optional<std::string> calendar_id;
};

ApplyStep<std::optional<ScheduledRow>> find_scheduled_row(database::Connection& conn,
                                                          std::string_view meeting_id) {
  auto stmt = conn.prepare_cached(
      "SELECT s.id, s.calendarConnectionId, s.calendarId FROM meeting m JOIN meeting s\n"
      "  ON s.calendarEventId = m.calendarEventId AND s.calendarSource = m.calendarSource\n"
      "WHERE m.id = ?1 AND s.state = 'scheduled' AND s.id <> m.id\n"
      "  AND abs(coalesce(s.scheduledStartAt, s.startedAt) - m.startedAt) <= ?2\n"
      "ORDER BY abs(coalesce(s.scheduledStartAt, s.startedAt) - m.startedAt) LIMIT 1");
  if (!stmt) return sync_db_failure("calendar adopt", stmt.error());
  if (auto bound = stmt->bind_all(meeting_id, kAdoptWindowSeconds); !bound)
    return sync_db_failure("calendar adopt", bound.error());
  auto found = stmt->step();
  if (!found) return sync_db_failure("calendar adopt", found.error());
  if (!*found) return std::nullopt;
  auto id = stmt->get<std::string>(0);
  auto connection_id = stmt->get<std::optional<std::string>>(1);
  auto calendar_id = stmt->get<std::optional<std::string>>(2);
  if (!id) return sync_db_failure("calendar adopt", id.error());
  if (!connection_id) return sync_db_failure("calendar adopt", connection_id.error());
  if (!calendar_id) return sync_db_failure("calendar adopt", calendar_id.error());
  return ScheduledRow{std::move(*id), std::move(*connection_id), std::move(*calendar_id)};
}

ApplyStep<std::optional<std::string>> adopt_scheduled(database::Connection& conn,
                                                      std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto scheduled, find_scheduled_row(conn, meeting_id));
  if (!scheduled) return std::nullopt;
  if (auto adopted = calendar_link::adopt_scheduled_row(conn, meeting_id, scheduled->id); !adopted)
    return std::unexpected(adopted.error().message);
  if (auto gone = database::run_statement(
          conn, "DELETE FROM meeting WHERE id = ?1 AND state = 'scheduled'", scheduled->id);
      !gone)
    return sync_db_failure("calendar adopt", gone.error());
  // The calendar binding is local and never travels: the copy takes this device's.
  if (auto moved = database::run_statement(
          conn, "UPDATE meeting SET calendarConnectionId = ?2, calendarId = ?3 WHERE id = ?1",
          meeting_id, scheduled->connection_id, scheduled->calendar_id);
      !moved)
    return sync_db_failure("calendar adopt", moved.error());
  return std::move(scheduled->id);
}

std::string copy_failure(std::string_view what, std::string_view id, const Error& error) {
  if (id.empty()) return fmt::format("Failed to record copied {}: {}", what, error.message);
  return fmt::format("Failed to record copied {} {}: {}", what, id, error.message);
}

} // namespace

ApplyStep<std::optional<std::string>> record_copied_meeting(database::Connection& conn,
                                                            std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto adopted, adopt_scheduled(conn, meeting_id));

  auto imported = database::query_value<bool>(
      conn, "SELECT source IS ?2 FROM meeting WHERE id = ?1", meeting_id, "imported");
  if (!imported) return sync_db_failure("read meeting source", imported.error());
  // An imported recording has no microphone of this device's owner.
  if (imported->has_value() && !**imported) {
    if (auto tagged = meetings::tag_device_owner_participant(conn, meeting_id); !tagged)
      return std::unexpected(tagged.error().message);
  }

  if (auto recorded =
          database::run_statement(conn,
                                  "INSERT INTO meeting_copied (meetingId) VALUES (?1)\n"
                                  "ON CONFLICT(meetingId) DO UPDATE SET attributionDue = 1,\n"
                                  "  attributionGen = attributionGen + 1",
                                  meeting_id);
      !recorded)
    return std::unexpected(copy_failure("meeting", meeting_id, recorded.error()));
  return adopted;
}

ApplyStep<void> record_copied_segment(database::Connection& conn, std::string_view segment_id) {
  if (auto due = database::run_statement(
          conn,
          "UPDATE meeting_copied SET attributionDue = 1, attributionGen = attributionGen + 1\n"
          "WHERE meetingId = (SELECT meetingId FROM segment WHERE id = ?1)",
          segment_id);
      !due)
    return std::unexpected(copy_failure("line", segment_id, due.error()));
  if (auto copied = database::run_statement(
          conn,
          "UPDATE segment SET copied = 1 WHERE id = ?1\n"
          "  AND EXISTS (SELECT 1 FROM meeting_copied WHERE meetingId = segment.meetingId)",
          segment_id);
      !copied)
    return std::unexpected(copy_failure("line", segment_id, copied.error()));
  return {};
}

ApplyStep<void> owe_attribution_for_lines(database::Connection& conn,
                                          std::span<const std::string> segment_ids) {
  if (segment_ids.empty()) return {};
  auto stmt = conn.prepare_cached(
      "UPDATE meeting_copied SET attributionDue = 1, attributionGen = attributionGen + 1\n"
      "WHERE meetingId IN (SELECT meetingId FROM segment WHERE id IN (" +
      database::numbered_placeholders(segment_ids.size()) + "))");
  if (!stmt) return std::unexpected(copy_failure("lines", "", stmt.error()));
  stmt->reset();
  for (std::size_t i = 0; i < segment_ids.size(); ++i)
    if (auto bound = stmt->bind(static_cast<int>(i + 1), database::BorrowedText{segment_ids[i]});
        !bound)
      return std::unexpected(copy_failure("lines", "", bound.error()));
  if (auto ran = stmt->run(); !ran) return std::unexpected(copy_failure("lines", "", ran.error()));
  return {};
}

ApplyStep<void> owe_attribution_for_meetings(database::Connection& conn,
                                             std::span<const std::string> meeting_ids) {
  if (meeting_ids.empty()) return {};
  auto stmt = conn.prepare_cached(
      "UPDATE meeting_copied SET attributionDue = 1, attributionGen = attributionGen + 1\n"
      "WHERE meetingId IN (" +
      database::numbered_placeholders(meeting_ids.size()) + ")");
  if (!stmt) return std::unexpected(copy_failure("lines", "", stmt.error()));
  stmt->reset();
  for (std::size_t i = 0; i < meeting_ids.size(); ++i)
    if (auto bound = stmt->bind(static_cast<int>(i + 1), database::BorrowedText{meeting_ids[i]});
        !bound)
      return std::unexpected(copy_failure("lines", "", bound.error()));
  if (auto ran = stmt->run(); !ran) return std::unexpected(copy_failure("lines", "", ran.error()));
  return {};
}

std::string_view copied_mark_sql() {
  return "EXISTS (SELECT 1 FROM meeting_copied WHERE meetingId = ?)";
}

ApplyStep<void> owe_lock_hint(database::Connection& conn, std::string_view meeting_id) {
  auto due = database::run_statement(
      conn,
      "UPDATE meeting_copied SET attributionDue = 1, attributionGen = attributionGen + 1\n"
      "WHERE meetingId = ?1",
      meeting_id);
  if (!due) return sync_db_failure("owe a copy its lock hint", due.error());
  return {};
}

ApplyStep<void> record_copied_dictation(database::Connection& conn, std::string_view dictation_id,
                                        std::string_view origin, std::uint64_t now_ms) {
  auto stmt = conn.prepare_cached(
      "SELECT createdAt, targetApp, wordCount, durationMs FROM dictation WHERE id = ?1");
  if (!stmt) return sync_db_failure("read copied dictation", stmt.error());
  if (auto bound = stmt->bind_all(dictation_id); !bound)
    return sync_db_failure("read copied dictation", bound.error());
  auto found = stmt->step();
  if (!found) return sync_db_failure("read copied dictation", found.error());
  if (!*found) return {};
  auto created_at = stmt->get<double>(0);
  auto target_app = stmt->get<std::optional<std::string>>(1);
  auto words = stmt->get<std::int64_t>(2);
  auto duration = stmt->get<std::int64_t>(3);
  if (!created_at) return sync_db_failure("read copied dictation", created_at.error());
  if (!target_app) return sync_db_failure("read copied dictation", target_app.error());
  if (!words) return sync_db_failure("read copied dictation", words.error());
  if (!duration) return sync_db_failure("read copied dictation", duration.error());
  stmt->reset();

  if (auto counted =
          insights::record_dictation_insight(conn, *created_at, *target_app, *words, *duration);
      !counted)
    return std::unexpected(counted.error().message);

  if (auto sent = database::run_statement(
          conn,
          "INSERT INTO sync_dictation_sent (dictationId, origin, at) VALUES (?1, ?2, ?3)\n"
          "ON CONFLICT(dictationId) DO NOTHING",
          dictation_id, origin, static_cast<double>(now_ms) / 1000.0);
      !sent)
    return sync_db_failure("record copied dictation", sent.error());
  return {};
}

ApplyStep<void> record_received_meetings(database::Connection& conn,
                                         const std::map<std::string, std::string>& origins,
                                         std::uint64_t now_ms) {
  auto stmt = conn.prepare_cached(
      "INSERT INTO sync_sent (meetingId, origin, at) SELECT ?1, ?2, ?3\n"
      "WHERE EXISTS (SELECT 1 FROM meeting WHERE id = ?1) ON CONFLICT(meetingId) DO NOTHING");
  if (!stmt) return sync_db_failure("record received meetings", stmt.error());
  const double at = static_cast<double>(now_ms) / 1000.0;
  for (const auto& [meeting_id, origin] : origins) {
    if (auto bound = stmt->bind_all(meeting_id, origin, at); !bound)
      return sync_db_failure("record received meeting", bound.error());
    if (auto ran = stmt->run(); !ran)
      return sync_db_failure("record received meeting", ran.error());
  }
  return {};
}

} // namespace vorma::app::sync
