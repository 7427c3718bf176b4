/*
 * Searches meetings for lines that a speaker's stored voice references would win, and ranks the
 * meetings by how much could be claimed. For each meeting the speaker does not yet take part in, a
 * temporary matcher is loaded with the speakers attributed there plus the scanned one, the
 * re-match sweep is run against it, and the lines it would move to the speaker are summed into a
 * candidate. The sweep's changes are only counted, not stored. The scan reports through the
 * callback it is given; the JSON and progress event helpers stand apart from it.
 */
#include "app/speaker/voice_refs/scan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "app/database/connection.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/meetings/meeting_reads.h"
#include "app/speaker/matcher.h"
#include "app/speaker/matcher_mutations.h"
#include "app/speaker/matcher_scoring.h"
#include "app/speaker/store/speaker_sets.h"
#include "app/speaker/store/voice_refs.h"
#include "app/speaker/voice_refs/rematch.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::voice_refs::scan";

// Both distance limits are inclusive, and a smaller distance means a closer voice.
constexpr float kHighDistance = 0.27f;
constexpr float kMediumDistance = 0.34f;
constexpr std::uint64_t kHighCount = 3;

// A line's length in whole milliseconds, truncated, saturating, 0 when undefined.
std::int64_t line_millis(const transcript::Segment& line) {
  // For example, a line from 1.5 s to 3.75 s gives 2250; an end before the start gives a negative
  // length.
  const double ms = (line.end_time - line.start_time) * 1000.0;
  if (std::isnan(ms)) return 0;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // As a double, kMax rounds up to 2^63, so the test must be >= to keep that value out of the cast
  // below, where an out-of-range conversion is undefined.
  if (ms >= static_cast<double>(kMax)) return kMax;
  if (ms <= static_cast<double>(kMin)) return kMin;
  return static_cast<std::int64_t>(ms);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Two numbers can only overflow when they have the same sign, so the sign of b alone tells which
  // limit was passed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

// The lines one meeting's re-match would hand to the speaker, summed up;
// nothing when no line would move or none of them scored with a pick.
std::optional<ScanCandidate> claim_in_meeting(SpeakerMatcher& cache,
                                              const meetings::Meeting& meeting,
                                              std::span<const transcript::Segment> lines,
                                              std::string_view speaker_id, RematchGuards& guards) {
  // A set, so a line named by more than one change is still counted once.
  std::set<std::string, std::less<>> claimed;
  // Moves to other speakers and other kinds of change are passed over; they say nothing about what
  // this speaker would gain.
  for (const SweepChange& change : rematch_sweep(cache, meeting.id, lines, {}, {}, guards))
    if (const auto* moved = std::get_if<SweepReassign>(&change);
        moved && moved->speaker_id == speaker_id)
      claimed.insert(moved->segment_id);
  if (claimed.empty()) return std::nullopt;

  ScanCandidate found;
  found.meeting_id = meeting.id;
  found.title = meeting.title;
  found.date = meeting.started_at;
  // Infinity marks that no claimed line has given a distance yet, and is tested again after the
  // loop.
  float best = std::numeric_limits<float>::infinity();
  const transcript::Segment* sample = nullptr;
  for (const transcript::Segment& line : lines) {
    if (!claimed.contains(line.id)) continue;
    ++found.claimable_count;
    found.claimable_duration_ms = saturating_add(found.claimable_duration_ms, line_millis(line));
    // The sample is the longest claimed line that is not redacted, the earliest in order when
    // lengths are equal. Redacted lines still add to the count and duration, so a candidate can
    // have totals but no sample.
    if (!line.redacted &&
        (!sample || line.end_time - line.start_time > sample->end_time - sample->start_time))
      sample = &line;
    // A line without an embedding counts towards the totals but cannot affect the best distance.
    if (line.embedding) {
      // Scored as the strict matcher does, whatever the line's length.
      const MatchDecision decision = score_speakers(
          cache, inference::embedding_from_blob(*line.embedding), {}, MatchMode::Strict);
      if (decision.speaker_id && decision.distance && *decision.distance < best)
        best = *decision.distance;
    }
  }
  if (best == std::numeric_limits<float>::infinity()) return std::nullopt;
  found.best_distance = best;
  // Must come after the loop, since the tier depends on the final count as well as the best
  // distance.
  found.confidence = std::string(scan_confidence_tier(best, found.claimable_count));
  if (sample) found.sample_text = sample->text;
  return found;
}

} // namespace

// The keys are spelt out here, apart from the member names, so renaming a member does not change
// the output.
OrderedJson scan_candidate_json(const ScanCandidate& candidate) {
  OrderedJson json;
  json["meetingId"] = candidate.meeting_id;
  json["title"] = optional_json(candidate.title);
  json["date"] = transcript::finite_number_json(candidate.date);
  json["claimableCount"] = candidate.claimable_count;
  json["claimableDurationMs"] = candidate.claimable_duration_ms;
  json["bestDistance"] = transcript::single_precision_json(candidate.best_distance);
  json["confidence"] = candidate.confidence;
  json["sampleText"] = candidate.sample_text;
  return json;
}

std::string_view scan_confidence_tier(float best_distance, std::uint64_t count) {
  // Closeness alone is not enough: 0.25 over three lines is high, over two lines medium, and over
  // a single line low. Five lines at 0.30 are medium, being past the high limit.
  if (best_distance <= kHighDistance && count >= kHighCount) return "high";
  if (best_distance <= kMediumDistance && count != 1) return "medium";
  return "low";
}

// The result of sending is discarded, so a failed delivery is not reported to the caller.
void emit_scan_progress(AppHandle& app, std::string_view speaker_id, std::size_t done,
                        std::size_t total) {
  OrderedJson payload;
  payload["speakerId"] = speaker_id;
  payload["done"] = done;
  payload["total"] = total;
  (void)database::emit_to_windows(app, "speaker:scan_progress", payload);
}

Result<std::set<std::string, std::less<>>>
fetch_speaker_participation_meeting_ids(database::DbPool& pool, std::string_view speaker_id) {
  constexpr std::string_view kQueryFailure = "Failed to query speaker participation";
  // The writer stays locked until the function returns, as the statement below runs on its
  // connection.
  auto writer = pool.lock_writer();
  if (!writer) return fail("{}: {}", kQueryFailure, writer.error().message);
  auto stmt =
      (*writer)->prepare_cached("SELECT meetingId FROM meeting_participant WHERE speakerId = ?1");
  if (!stmt)
    return fail("Failed to prepare fetch_speaker_participation_meeting_ids: {}",
                stmt.error().message);
  if (auto bound = stmt->bind_all(speaker_id); !bound)
    return fail("{}: {}", kQueryFailure, bound.error().message);
  VORMA_ASSIGN_OR_RETURN(
      auto ids, database::collect_rows<std::string>(
                    *stmt, [](const database::Statement& row) { return row.get<std::string>(0); },
                    "participation", kQueryFailure, kTarget));
  // The strings are moved out of the list, and a meeting that appears in several rows is kept
  // once.
  return std::set<std::string, std::less<>>(std::make_move_iterator(ids.begin()),
                                            std::make_move_iterator(ids.end()));
}

Result<std::vector<ScanCandidate>> scan_speaker_meetings(database::DbPool& pool,
                                                         std::string_view speaker_id,
                                                         const ScanProgress& progress) {
  auto refs = store::fetch_speaker_voice_references(pool, speaker_id);
  if (!refs) return fail("failed to fetch voice references: {}", refs.error().message);
  // Without references nothing could match, so the result is empty, not an error, and progress is
  // never reported.
  if (refs->empty()) return std::vector<ScanCandidate>();
  auto meetings = meetings::fetch_by_content_kind(pool, "meeting");
  if (!meetings) return fail("failed to fetch meetings: {}", meetings.error().message);
  auto participation = fetch_speaker_participation_meeting_ids(pool, speaker_id);
  if (!participation)
    return fail("failed to fetch speaker participation: {}", participation.error().message);

  const std::size_t total = meetings->size();
  const auto report = [&](std::size_t done) {
    if (progress) progress(done, total);
  };
  std::vector<ScanCandidate> found;
  for (std::size_t i = 0; i < total; ++i) {
    // Reported before any of the skips below, so a skipped meeting still moves the progress on; i
    // is the number already finished.
    report(i);
    const meetings::Meeting& meeting = (*meetings)[i];
    if (participation->contains(meeting.id)) continue;

    std::vector<std::string> ids =
        store::fetch_attributed_speaker_ids_for_meeting(pool, meeting.id);
    // The scanned speaker has to compete with the voices already attributed to the meeting, and is
    // added only if not among them.
    if (std::find(ids.begin(), ids.end(), speaker_id) == ids.end()) ids.emplace_back(speaker_id);
    // The scan's own cache: the live matcher and a running recording are not disturbed.
    SpeakerMatcher cache;
    load_matcher_references(cache, pool, ids);
    // Stored references do not guarantee that this matcher holds the speaker after loading;
    // without them the sweep could assign nothing to the speaker, so the segments are not even
    // read.
    if (!matcher_has_speaker(cache, speaker_id)) continue;

    auto lines =
        transcript::fetch_meeting_segments(pool, meeting.id, transcript::kSegmentColumns, false);
    if (!lines)
      return fail("failed to fetch segments for {}: {}", meeting.id, lines.error().message);
    // Built anew for each meeting, because the sweep takes the guards by mutable reference.
    RematchGuards guards = anchored_segment_ids(pool, meeting.id);
    if (auto candidate = claim_in_meeting(cache, meeting, *lines, speaker_id, guards))
      found.push_back(std::move(*candidate));
  }
  // The loop stops at total - 1, so this call marks completion; a scan that fails midway never
  // gets here.
  report(total);

  // More lines first, then the closer voice; ties keep the newest-first order.
  std::stable_sort(found.begin(), found.end(), [](const ScanCandidate& a, const ScanCandidate& b) {
    // Count outweighs closeness: five lines at 0.33 come before three lines at 0.20.
    if (a.claimable_count != b.claimable_count) return a.claimable_count > b.claimable_count;
    return a.best_distance < b.best_distance;
  });
  log::info(kTarget, "scan: speaker {} \u2014 {} candidate meetings of {} scanned", speaker_id,
            found.size(), total);
  return found;
}

} // namespace vorma::app::speaker
