/*
 * Finds which known people may have spoken a meeting's unattributed lines. Candidate speakers are
 * gathered from several lists, their voice references are loaded into a matcher, and each
 * unattributed line with a usable embedding goes to its nearest candidate if the match is close
 * and clear enough. Accepted lines are grouped by person, and groups with enough lines become
 * sorted rows. The context is passed from meeting to meeting: series_people adds to its reference
 * cache, so later calls read only the references still lacking.
 */
#include "app/speaker/received/people.h"

#include <algorithm>

#include "app/database/pool.h"
#include "app/speaker/matcher.h"
#include "app/speaker/matcher_scoring.h"
#include "app/speaker/seed.h"
#include "app/speaker/store/participants.h"
#include "app/speaker/store/speaker_sets.h"
#include "app/speaker/store/speakers.h"
#include "app/text/unicode.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::received::people";

// A person counts once per other meeting of the series (same series id and
// calendar source, no received copies) where they took part or spoke a line
// of their own (not a copied one).
constexpr std::string_view kSeriesSpeakersSql =
    "WITH target AS (SELECT recurringSeriesId AS series, calendarSource AS source FROM meeting "
    "WHERE id = ?1 AND recurringSeriesId IS NOT NULL AND calendarSource IS NOT NULL), "
    "siblings AS (SELECT m.id FROM meeting m JOIN target t ON m.recurringSeriesId = t.series "
    "AND m.calendarSource = t.source WHERE m.id != ?1 "
    "AND NOT EXISTS (SELECT 1 FROM meeting_copied mc WHERE mc.meetingId = m.id)), "
    "seen AS (SELECT mp.meetingId, mp.speakerId FROM meeting_participant mp "
    "JOIN siblings s ON s.id = mp.meetingId "
    "UNION SELECT seg.meetingId, seg.speakerId FROM segment seg "
    "JOIN siblings s ON s.id = seg.meetingId WHERE seg.speakerId IS NOT NULL AND seg.copied = 0) "
    "SELECT speakerId FROM seen GROUP BY speakerId ORDER BY COUNT(*) DESC, speakerId LIMIT ?2";

// UNION keeps each pair of meeting and speaker once, so COUNT(*) counts meetings: someone listed
// as participant in two sibling meetings who also spoke in one of them counts 2. A meeting without
// a series id or calendar source has no siblings and yields an empty list, not an error.
Result<std::vector<std::string>> read_series_speakers(database::DbPool& pool,
                                                      std::string_view meeting_id) {
  // The lock is held until the return, so all rows are stepped through under it.
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  VORMA_ASSIGN_OR_RETURN(auto stmt, writer->prepare_cached(kSeriesSpeakersSql));
  VORMA_TRY(stmt.bind_all(meeting_id, kSeriesSpeakerLimit));
  std::vector<std::string> ids;
  while (true) {
    VORMA_ASSIGN_OR_RETURN(bool row, stmt.step());
    if (!row) break;
    VORMA_ASSIGN_OR_RETURN(auto id, stmt.get<std::string>(0));
    ids.push_back(std::move(id));
  }
  return ids;
}

// Only a failed read of the series is forgiven: the other sources still count.
std::vector<std::string> series_speakers(database::DbPool& pool, std::string_view meeting_id) {
  auto ids = read_series_speakers(pool, meeting_id);
  if (ids) return std::move(*ids);
  log::warn(kTarget, "speaker: series_people_failed meeting={} err={}", meeting_id,
            ids.error().message);
  return {};
}

// Reads the references of the candidates the batch has not seen yet.
Status fill_reference_cache(ReceivedContext& context, database::DbPool& pool,
                            std::span<const std::string> candidates) {
  std::vector<std::string> missing;
  for (const auto& id : candidates)
    if (!context.reference_cache.contains(id)) missing.push_back(id);
  // When the whole candidate list is cached, the database is not asked.
  if (missing.empty()) return {};
  // Read before the cache is touched: after a failure no id is marked as seen, and a later call
  // tries again.
  VORMA_ASSIGN_OR_RETURN(auto rows, store::fetch_voice_references_for_speakers(pool, missing));
  // Speakers without any reference get an empty entry too. That keeps them from being queried
  // again for the next meeting, and lets series_people look up each candidate without checking
  // that it is there.
  for (const auto& id : missing)
    context.reference_cache.try_emplace(id);
  for (auto& row : rows) {
    auto entry = context.reference_cache.find(row.speaker_id);
    if (entry != context.reference_cache.end()) entry->second.push_back(std::move(row));
  }
  return {};
}

struct Hit {
  std::string segment_id;
  std::string text;
  // Smaller is nearer.
  float distance = 0;
  double end_time = 0;
};

// The two counters together equal the number of hits, since each accepted line raises exactly one
// of them.
struct Group {
  std::vector<Hit> hits;
  std::uint64_t microphone = 0;
  std::uint64_t system = 0;
};

// The distance limit is exclusive and the margin limit inclusive: a distance of exactly 0.4 is
// refused, 0.3 with a margin of 0.04 is refused, and 0.3 with no margin, meaning no runner-up, is
// accepted.
bool accepted(const NearestSpeaker& nearest) {
  if (!(nearest.distance < kSeriesMaxDistance)) return false;
  return !nearest.margin || *nearest.margin >= kSeriesMinMargin;
}

// Needs a group with at least one hit, which the caller's minimum ensures. Reorders the group's
// hits in place.
SeriesRow row_of(std::string speaker_id, Group& group) {
  // The stable sort leaves lines of equal distance in the order the segments were read.
  std::stable_sort(group.hits.begin(), group.hits.end(),
                   [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
  const Hit& best = group.hits.front();
  SeriesRow row;
  row.speaker_id = std::move(speaker_id);
  for (std::size_t i = 0; i < group.hits.size() && i < kSeriesSegmentIds; ++i)
    row.source_segment_ids.push_back(group.hits[i].segment_id);
  // The text is that of the nearest line, not of the latest one. If it is only whitespace the
  // field stays unset, and no other line is tried.
  const std::string_view text = text::unicode_trim(best.text);
  if (!text.empty()) row.last_utterance_text = std::string(text);
  // A tie goes to the far side: the system channel.
  row.channel = group.microphone > group.system ? "microphone" : "system";
  // Counts all matching lines: a person with 12 hits reports 12 here but lists only 8 segment ids.
  row.hits = group.hits.size();
  row.best_end = best.end_time;
  row.best_distance = best.distance;
  return row;
}

} // namespace

Result<ReceivedContext> new_received_context(database::DbPool& pool,
                                             settings::KnownSpeakerSuggestions mode) {
  ReceivedContext context;
  // Any other mode leaves the list empty without a read.
  if (mode == settings::KnownSpeakerSuggestions::SuggestOnly ||
      mode == settings::KnownSpeakerSuggestions::AutoAdd) {
    VORMA_ASSIGN_OR_RETURN(context.frequent_speakers,
                           store::fetch_top_n_speaker_ids_by_frequency(pool));
  }
  return context;
}

// The context can still be used afterwards: the references are read again when needed, but the
// frequent speakers stay empty until a new context is made.
void drop_received_context(ReceivedContext& context) {
  context.frequent_speakers.clear();
  context.reference_cache.clear();
}

// Seeds a, b, frequent b, c and series c, d with b removed give a, c, d.
std::vector<std::string> candidate_speaker_ids(std::span<const std::string> seeds,
                                               std::span<const std::string> frequent,
                                               std::span<const std::string> series,
                                               const std::set<std::string, std::less<>>& removed) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> taken;
  for (auto list : {seeds, frequent, series})
    for (const auto& id : list)
      if (!removed.contains(id) && taken.insert(id).second) out.push_back(id);
  return out;
}

Result<std::vector<SeriesRow>> series_people(ReceivedContext& context, database::DbPool& pool,
                                             std::string_view meeting_id,
                                             const std::set<std::string, std::less<>>& excluded) {
  // Seeding runs with Off whatever mode the context was made for; the frequent speakers are added
  // from the context instead.
  const auto seeds =
      seed_candidate_speakers(pool, meeting_id, settings::KnownSpeakerSuggestions::Off);
  const auto series = series_speakers(pool, meeting_id);
  // A failed read counts as nobody removed: the candidates only widen.
  auto removed = store::removed_speaker_ids(pool, meeting_id);
  const auto candidates =
      candidate_speaker_ids(seeds.expected, context.frequent_speakers, series,
                            removed ? *removed : std::set<std::string, std::less<>>{});

  VORMA_TRY(fill_reference_cache(context, pool, candidates));
  std::vector<store::VoiceReferenceEmbedding> references;
  for (const auto& id : candidates) {
    // The entry is known to exist because fill_reference_cache has just succeeded for these
    // candidates. The references are copied out, as the cache must keep them for later meetings.
    const auto& cached = context.reference_cache.find(id)->second;
    references.insert(references.end(), cached.begin(), cached.end());
  }
  SpeakerMatcher matcher;
  load_speaker_cache(matcher, references, candidates.size(), std::nullopt);

  VORMA_ASSIGN_OR_RETURN(auto segments, transcript::fetch_meeting_segments(
                                            pool, meeting_id, transcript::kSegmentColumns, false));
  VORMA_ASSIGN_OR_RETURN(auto participants, store::list_meeting_participant_ids(pool, meeting_id));
  VORMA_ASSIGN_OR_RETURN(auto user, store::fetch_user_speaker(pool));

  // These people stay among the matcher's candidates and are only left out of the result, which
  // matters for the lines nearest to them.
  std::set<std::string, std::less<>> skip(excluded.begin(), excluded.end());
  skip.insert(participants.begin(), participants.end());
  for (const auto& segment : segments)
    if (segment.speaker_id) skip.insert(*segment.speaker_id);
  if (user) skip.insert(user->id);

  std::map<std::string, Group, std::less<>> groups; // by speaker id, byte order
  for (const auto& segment : segments) {
    // Lines that already have a speaker only feed the skip set above; they never count as hits.
    if (segment.speaker_id || !segment.embedding) continue;
    const auto embedding = inference::embedding_from_blob(*segment.embedding);
    // A stored blob can yield no values, and then there is nothing to compare.
    if (embedding.empty()) continue;
    const auto nearest = nearest_speaker(matcher, embedding);
    // The skip test comes after the nearest speaker is chosen. A line that sounds most like a
    // participant is therefore dropped, not handed to the runner-up, who would otherwise collect
    // lines of someone already known to be there.
    if (!nearest || !accepted(*nearest) || skip.contains(nearest->speaker_id)) continue;
    Group& group = groups[nearest->speaker_id];
    group.hits.push_back({segment.id, segment.text, nearest->distance, segment.end_time});
    // Any source other than "microphone" counts as system.
    ++(segment.source == "microphone" ? group.microphone : group.system);
  }

  std::vector<SeriesRow> rows;
  // Two matching lines are not enough; the third makes a row.
  for (auto& [speaker_id, group] : groups)
    if (group.hits.size() >= kSeriesMinHits) rows.push_back(row_of(speaker_id, group));
  // Rows with 5 hits at 0.30, 3 hits at 0.10 and 5 hits at 0.20 come out as 5 at 0.20, 5 at 0.30,
  // 3 at 0.10. Full ties keep the map's order by speaker id, so equal input gives equal output.
  std::stable_sort(rows.begin(), rows.end(), [](const SeriesRow& a, const SeriesRow& b) {
    if (a.hits != b.hits) return a.hits > b.hits;
    return a.best_distance < b.best_distance;
  });
  return rows;
}

} // namespace vorma::app::speaker
