/*
 * Picks which of a speaker's lines to offer as new voice references. Three short database reads
 * come first: a free slot, the stored references, then the candidate rows. One walk over the rows
 * cuts clips, measures each clip's length and its distance to the stored references, and keeps
 * those that pass. The survivors are then sorted by distance and trimmed. The walk relies on the
 * query's ordering: a meeting's rows must arrive together for the per-meeting limit and the shared
 * extractor to work.
 */
#include "app/speaker/store/voice_ref_candidates.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/speaker/clip_extractor.h"
#include "app/speaker/store/landing_time.h"
#include "app/speaker/store/voice_refs.h"
#include "app/speaker/voice_ref_audio.h"
#include "app/transcript/segments.h"
#include "vorma-core/clock.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker::store {
namespace {

constexpr std::string_view kTarget = "vorma_app::database::voice_references";

// Counts attempts, including those that yield no clip, so a history of silent meetings still has
// bounded audio work.
constexpr std::size_t kMaxCuts = 24;
constexpr std::size_t kPerMeeting = 2;
// Applied after sorting, so a very different voice found late in the walk can still push out an
// earlier one.
constexpr std::size_t kMaxOffered = 6;

// ?1 speaker, ?2 shortest line, ?3 oldest landing. Columns: the segment list,
// then title and startedAt.
const std::string& candidate_sql() {
  // Built once, so prepare_cached sees the same text on each call. In the ordering, meetingId
  // keeps two meetings with equal landing times from interleaving, and the longest lines of a
  // meeting come first.
  static const std::string sql = fmt::format(
      "SELECT {}, m.title, m.startedAt FROM {} JOIN meeting m ON m.id = seg.meetingId "
      "WHERE seg.speakerId = ?1 AND seg.endTime - seg.startTime >= ?2 "
      "AND seg.embedding IS NOT NULL AND seg.embeddingAmbiguous = 0 AND seg.redacted = 0 "
      "AND seg.copied = 0 AND {} >= ?3 "
      "ORDER BY {} DESC, seg.meetingId, (seg.endTime - seg.startTime) DESC",
      transcript::kSegmentColumns, transcript::kSegmentFrom, kMeetingLandedAtSql,
      kMeetingLandedAtSql);
  return sql;
}

struct CandidateRow {
  transcript::Segment segment;
  std::optional<std::string> meeting_title;
  double started_at = 0;
};

Result<CandidateRow> candidate_from_row(const database::Statement& stmt) {
  CandidateRow row;
  VORMA_ASSIGN_OR_RETURN(row.segment, transcript::segment_from_row(stmt));
  // The two extra columns follow the segment list, so the title is at `base` and startedAt at
  // `base + 1`. A change to the SELECT must be matched here.
  constexpr int base = transcript::kSegmentColumnCount;
  VORMA_ASSIGN_OR_RETURN(row.meeting_title, stmt.get<std::optional<std::string>>(base));
  VORMA_ASSIGN_OR_RETURN(row.started_at, stmt.get<double>(base + 1));
  return row;
}

// An empty optional means the speaker is full, which is not an error. The writer is held for this
// one query and released on return.
Result<std::optional<std::int32_t>> free_slot(database::DbPool& pool, std::string_view speaker_id) {
  auto writer = pool.lock_writer();
  if (!writer)
    return fail("Failed to find next free voice reference slot for {}: {}", speaker_id,
                writer.error().message);
  return next_free_voice_ref_slot(writer->connection(), speaker_id);
}

Result<std::vector<CandidateRow>> fetch_candidate_rows(database::DbPool& pool,
                                                       std::string_view speaker_id) {
  constexpr std::string_view kQueryFailure = "Failed to query voice ref candidates";
  auto writer = pool.lock_writer();
  if (!writer) return fail("{}: {}", kQueryFailure, writer.error().message);
  auto stmt = (*writer)->prepare_cached(candidate_sql());
  if (!stmt) return fail("Failed to prepare fetch_voice_ref_candidates: {}", stmt.error().message);
  // The age limit moves with the clock, as it is worked out anew for each call. The length bound
  // is the same constant that the walk later applies to the cut clip.
  if (auto bound =
          stmt->bind_all(speaker_id, kMinReferenceSeconds, now_seconds() - kReviewWindowSeconds);
      !bound)
    return fail("{}: {}", kQueryFailure, bound.error().message);
  return database::collect_rows<CandidateRow>(*stmt, candidate_from_row, "voice ref candidate",
                                              kQueryFailure, kTarget);
}

struct Keyed {
  VoiceRefCandidate candidate;
  float key; // nearest stored reference; larger is more new
};

} // namespace

OrderedJson voice_ref_candidate_json(const VoiceRefCandidate& candidate) {
  OrderedJson json;
  json["segmentId"] = candidate.segment_id;
  json["meetingId"] = candidate.meeting_id;
  json["meetingTitle"] = optional_json(candidate.meeting_title);
  json["date"] = transcript::finite_number_json(candidate.date);
  json["duration"] = transcript::finite_number_json(candidate.duration);
  json["sampleText"] = candidate.sample_text;
  return json;
}

Result<std::vector<VoiceRefCandidate>> fetch_voice_ref_candidates(database::DbPool& pool,
                                                                  const HistoryClipContext& clips,
                                                                  std::string_view speaker_id) {
  // The lambda borrows `clips`; the walk calls the opener only before it returns.
  return fetch_voice_ref_candidates(
      pool, [&clips](std::string_view id) { return history_clip_source(clips, id); }, speaker_id);
}

Result<std::vector<VoiceRefCandidate>> fetch_voice_ref_candidates(database::DbPool& pool,
                                                                  const MeetingClipOpener& open,
                                                                  std::string_view speaker_id) {
  VORMA_ASSIGN_OR_RETURN(auto slot, free_slot(pool, speaker_id));
  if (!slot) return std::vector<VoiceRefCandidate>();
  VORMA_ASSIGN_OR_RETURN(auto refs, fetch_speaker_voice_references(pool, speaker_id));
  // Each read gave its connection back: cutting and scoring hold none.
  VORMA_ASSIGN_OR_RETURN(auto rows, fetch_candidate_rows(pool, speaker_id));

  std::vector<Keyed> accepted;
  std::size_t cuts = 0;
  std::size_t accepted_here = 0;
  // Points into `rows`, which is not resized during the walk. Null only before the first row.
  const std::string* current = nullptr;
  ClipExtractor audio;
  for (CandidateRow& row : rows) {
    if (cuts >= kMaxCuts) break;
    const transcript::Segment& segment = row.segment;
    // The first row of a meeting resets the count and replaces the extractor, which then serves
    // the meeting's following lines.
    if (!current || *current != segment.meeting_id) {
      current = &segment.meeting_id;
      accepted_here = 0;
      audio = open(segment.meeting_id);
    } else if (accepted_here >= kPerMeeting) {
      continue;
    }

    const ClipWindow window = voice_ref_clip_window(segment);
    // Counted before the outcome is known, so a meeting without audio also uses up the budget.
    ++cuts;
    const std::optional<Clip> clip =
        audio ? audio(segment.source, window.start, window.start + window.length) : std::nullopt;
    if (!clip) continue;
    // The clip can be shorter than its line: a 9 s line with a 5 s window passes the query but is
    // dropped here.
    const double seconds = clip_seconds(*clip);
    if (seconds < kMinReferenceSeconds) continue;

    // Dereferencing the embedding relies on the query's `embedding IS NOT NULL`. With no stored
    // references the distance is infinite, so the repeat check drops nothing.
    const float key =
        min_distance_to_refs(inference::embedding_from_blob(*segment.embedding), refs);
    if (key < kNearRepeatDistance) continue; // sounds like a reference already stored

    ++accepted_here;
    // Only the title is moved out of the row. The meeting id is copied, because `current` still
    // points at it for the next comparison.
    accepted.push_back({VoiceRefCandidate{segment.id, segment.meeting_id, segment.text,
                                          std::move(row.meeting_title), row.started_at, seconds},
                        key});
  }

  // The voices least like the stored ones first; equal keys keep the recency order.
  std::stable_sort(accepted.begin(), accepted.end(),
                   [](const Keyed& a, const Keyed& b) { return a.key > b.key; });
  std::vector<VoiceRefCandidate> offered;
  for (Keyed& k : accepted) {
    if (offered.size() == kMaxOffered) break;
    offered.push_back(std::move(k.candidate));
  }
  return offered;
}

} // namespace vorma::app::speaker::store
