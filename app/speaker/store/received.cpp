#include "app/speaker/store/received.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/meetings/meeting_copied.h"
#include "app/speaker/received/people.h"
#include "app/speaker/store/speakers.h"
#include "app/text/unicode.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::store {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::received";
constexpr std::size_t kLastTextChars = 160;

// Seconds since the epoch; a meeting that is gone starts at 0.
double meeting_start(database::Connection& conn, std::string_view meeting_id) {
  auto started = database::query_value<double>(conn, "SELECT startedAt FROM meeting WHERE id = ?1",
                                               meeting_id);
  if (!started) {
    log::warn(kTarget, "Failed to read start of received meeting {}: {}", meeting_id,
              started.error().message);
    return 0;
  }
  return started->value_or(0);
}

// Milliseconds, clamped to [0, the largest 64-bit value]; not a number is 0.
std::int64_t epoch_ms(double seconds) {
  const double ms = seconds * 1000.0;
  if (!(ms > 0)) return 0;
  constexpr double kLimit = 9223372036854775807.0; // rounds up to 2^63
  if (ms >= kLimit) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(ms);
}

} // namespace

Result<bool> is_meeting_copied(database::DbPool& pool, std::string_view meeting_id) {
  return meetings::is_meeting_copied(pool, meeting_id);
}

bool is_segment_copied(database::DbPool& pool, std::string_view segment_id) {
  auto writer = pool.lock_writer();
  if (!writer) return true;
  auto copied = database::query_value<bool>(writer->connection(),
                                            "SELECT copied FROM segment WHERE id = ?1", segment_id);
  // Fails closed: a line that cannot be read must not become a voice reference.
  if (!copied || !*copied) return true;
  return **copied;
}

Result<std::int64_t> hint_locks_for_meeting(database::DbPool& pool, std::string_view meeting_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to read hint locks for {}: {}", meeting_id, e.message);
  };
  auto reader = pool.checkout_reader();
  if (!reader) return failed(reader.error());
  auto bits = database::query_value<std::int64_t>(
      reader->connection(), "SELECT hintLocked FROM meeting_copied WHERE meetingId = ?1",
      meeting_id);
  if (!bits) return failed(bits.error());
  return bits->value_or(0);
}

Result<std::vector<std::string>> received_meeting_ids(database::Connection& conn, double since) {
  auto stmt = conn.prepare_cached(
      "SELECT m.id FROM meeting m WHERE m.state = 'ended' AND m.contentKind = 'meeting' "
      "AND m.startedAt >= ?1 AND (m.recordedOn IS NOT NULL "
      "OR EXISTS (SELECT 1 FROM meeting_copied c WHERE c.meetingId = m.id)) "
      "ORDER BY m.startedAt DESC");
  if (!stmt) return fail("Failed to prepare received meetings: {}", stmt.error().message);
  const auto failed = [](const Error& e) {
    return fail("Failed to read received meetings: {}", e.message);
  };
  if (auto bound = stmt->bind_all(since); !bound) return failed(bound.error());
  auto ids = database::collect_first_texts(*stmt);
  if (!ids) return failed(ids.error());
  return ids;
}

Result<std::vector<std::string>> received_meeting_ids(database::DbPool& pool, double since) {
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to read received meetings: {}", reader.error().message);
  return received_meeting_ids(reader->connection(), since);
}

RosterEntry resolve_received_row(database::Connection& conn, std::string_view meeting_id,
                                 const SeriesRow& row) {
  RosterEntry entry;
  entry.speaker_id = row.speaker_id;
  entry.label = speaker_label(conn, row.speaker_id);
  entry.color = speaker_color(conn, row.speaker_id);
  entry.kind = RosterKind::Maybe;
  RosterEvidence evidence;
  evidence.channel = row.channel;
  evidence.last_heard_ms = epoch_ms(meeting_start(conn, meeting_id) + row.best_end);
  evidence.line_ids = row.source_segment_ids;
  evidence.count = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(row.hits, std::numeric_limits<std::uint32_t>::max()));
  if (row.last_utterance_text)
    evidence.last_text =
        std::string(text::unicode_prefix(*row.last_utterance_text, kLastTextChars));
  entry.evidence = std::move(evidence);
  entry.best_distance = row.best_distance;
  return entry;
}

Status mark_lock_hint_applied(database::DbPool&, std::string_view, std::uint8_t, bool) {
  return fail("not built yet");
}

Result<std::vector<AssignmentBatch>> apply_copied_lock_hints(AppHandle&, std::string_view) {
  return std::vector<AssignmentBatch>();
}

} // namespace vorma::app::speaker::store
