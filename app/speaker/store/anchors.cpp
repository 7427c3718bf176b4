#include "app/speaker/store/anchors.h"

#include "app/database/connection.h"
#include "app/database/pool.h"

namespace vorma::app::speaker::store {
namespace {

// Lines shorter than this, or embedded over a shorter window, vouch for nobody.
constexpr double kMinAnchorSeconds = 7.0;

// ?1 meeting, ?2 source, ?3 bound, ?4 minimum length. The flags are SQL truth
// values that may be NULL (no assignment kind, no rule): NULL reads as false.
constexpr std::string_view kAnchorsSql =
    "SELECT seg.id, seg.speakerId, sp.label, seg.embedding, seg.startTime, "
    "(seg.assignmentKind = 'manual' OR seg.matchRule IN ('flat', 'anchor')) "
    "AND NOT EXISTS (SELECT 1 FROM meeting_removed_speaker r "
    "WHERE r.meetingId = ?1 AND r.speakerId = seg.speakerId), "
    "seg.matchRule = 'anchor' "
    "FROM segment seg LEFT JOIN speaker sp ON sp.id = seg.speakerId "
    "WHERE seg.meetingId = ?1 AND seg.source = ?2 AND seg.startTime < ?3 "
    "AND seg.embedding IS NOT NULL AND seg.endTime - seg.startTime >= ?4 "
    "AND seg.embeddingWindowLenSec >= ?4 AND seg.embeddingAmbiguous = 0 AND seg.redacted = 0 "
    "ORDER BY seg.startTime DESC";

Result<SessionAnchor> anchor_from_row(const database::Statement& stmt) {
  SessionAnchor anchor;
  VORMA_ASSIGN_OR_RETURN(anchor.segment_id, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(anchor.speaker_id, stmt.get<std::optional<std::string>>(1));
  VORMA_ASSIGN_OR_RETURN(anchor.label, stmt.get<std::optional<std::string>>(2));
  VORMA_ASSIGN_OR_RETURN(anchor.embedding, stmt.get<std::vector<std::uint8_t>>(3));
  VORMA_ASSIGN_OR_RETURN(anchor.start_time, stmt.get<double>(4));
  VORMA_ASSIGN_OR_RETURN(auto strong, stmt.get<std::optional<bool>>(5));
  VORMA_ASSIGN_OR_RETURN(auto anchor_matched, stmt.get<std::optional<bool>>(6));
  anchor.strong = strong.value_or(false);
  anchor.anchor_matched = anchor_matched.value_or(false);
  return anchor;
}

} // namespace

Result<std::vector<SessionAnchor>> fetch_session_anchors(database::DbPool& pool,
                                                         std::string_view meeting_id,
                                                         std::string_view source, double before) {
  const auto read_failed = [&](const Error& e) {
    return fail("Failed to read session anchors for {}: {}", meeting_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return read_failed(writer.error());
  auto stmt = (*writer)->prepare_cached(kAnchorsSql);
  if (!stmt) return fail("Failed to prepare session anchors: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id, source, before, kMinAnchorSeconds); !bound)
    return read_failed(bound.error());

  // A row that does not read fails the whole read: a partial anchor list
  // would silently favour whichever speakers happened to read.
  std::vector<SessionAnchor> anchors;
  for (;;) {
    auto more = stmt->step();
    if (!more) return read_failed(more.error());
    if (!*more) break;
    auto anchor = anchor_from_row(*stmt);
    if (!anchor) return read_failed(anchor.error());
    anchors.push_back(std::move(*anchor));
  }
  return anchors;
}

} // namespace vorma::app::speaker::store
