/*
 * Chooses the speaker ids a matcher is loaded with, in two separate ways. One ranks all past
 * speakers by their number of lines in a single query and hands a failure to its caller. The other
 * merges a meeting's seeded speakers with those heard in it, leaves out removed ones, and carries
 * on with what it has when a part cannot be read.
 */
#include "app/speaker/store/speaker_sets.h"

#include <cstdint>
#include <limits>
#include <set>
#include <utility>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/speaker/seed.h"
#include "app/speaker/store/participants.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::store {
namespace {

constexpr std::string_view kListingTarget = "vorma_app::database::speakers::listing";
constexpr std::string_view kWorkingMatcherTarget = "vorma_app::speaker::working_matcher";

Result<std::string> first_text(const database::Statement& stmt) { return stmt.get<std::string>(0); }

Result<std::vector<std::string>> attributed_with_voice_refs(database::DbPool& pool,
                                                            std::string_view meeting_id) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to query attributed speakers: {}", writer.error().message);
  // DISTINCT gives a speaker with many lines once. There is no ORDER BY, so callers must not rely
  // on the order of these ids.
  auto stmt = (*writer)->prepare_cached(
      "SELECT DISTINCT seg.speakerId FROM segment seg WHERE seg.meetingId = ?1 "
      "AND seg.speakerId IS NOT NULL AND EXISTS ("
      "SELECT 1 FROM voice_reference vr WHERE vr.speakerId = seg.speakerId)");
  if (!stmt)
    return fail("Failed to prepare fetch_attributed_speaker_ids_for_meeting: {}",
                stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("Failed to query attributed speakers: {}", bound.error().message);
  return database::collect_rows<std::string>(*stmt, first_text, "attributed-speaker",
                                             "Failed to query attributed speakers", kListingTarget);
}

} // namespace

Result<std::vector<std::string>> fetch_top_n_speaker_ids_by_frequency(database::DbPool& pool,
                                                                      std::size_t limit) {
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to query top-N speakers: {}", reader.error().message);
  // COUNT(seg.speakerId) skips the null row that the LEFT JOIN makes for a speaker without lines,
  // so that speaker counts 0 and HAVING drops it. Voice references are tested with EXISTS and not
  // joined: three references would otherwise count each line three times.
  auto stmt = (*reader)->prepare_cached(
      "SELECT s.id FROM speaker s LEFT JOIN segment seg ON seg.speakerId = s.id "
      "WHERE s.isUser = 0 AND EXISTS (SELECT 1 FROM voice_reference vr WHERE vr.speakerId = s.id) "
      "GROUP BY s.id HAVING COUNT(seg.speakerId) > 0 "
      "ORDER BY COUNT(seg.speakerId) DESC, s.label ASC NULLS LAST LIMIT ?1");
  if (!stmt)
    return fail("Failed to prepare fetch_top_n_speaker_ids_by_frequency: {}", stmt.error().message);
  // A limit too large for 64 signed bits is capped. A plain cast could make it negative, which
  // SQLite takes as no limit.
  const std::int64_t bound_limit = std::in_range<std::int64_t>(limit)
                                       ? static_cast<std::int64_t>(limit)
                                       : std::numeric_limits<std::int64_t>::max();
  if (auto bound = stmt->bind_all(bound_limit); !bound)
    return fail("Failed to query top-N speakers: {}", bound.error().message);
  return database::collect_rows<std::string>(*stmt, first_text, "top-N speaker",
                                             "Failed to query top-N speakers", kListingTarget);
}

std::vector<std::string> fetch_attributed_speaker_ids_for_meeting(database::DbPool& pool,
                                                                  std::string_view meeting_id) {
  const CandidateSeeds seeds =
      seed_candidate_speakers(pool, meeting_id, settings::KnownSpeakerSuggestions::Off);

  // Seeds need no check because they come as a plain value; the two reads from here on can fail.
  auto attributed = attributed_with_voice_refs(pool, meeting_id);
  if (!attributed) {
    log::warn(kWorkingMatcherTarget, "Failed to load attributed speakers for working matcher: {}",
              attributed.error().message);
    // Puts an empty list in place of the error, so the loop below can read the value without
    // another check.
    attributed = std::vector<std::string>();
  }

  auto removed = removed_speaker_ids(pool, meeting_id);
  if (!removed) {
    log::warn(kWorkingMatcherTarget, "Failed to load removed speakers for working matcher: {}",
              removed.error().message);
    // With an empty set nothing is filtered: when this read fails, speakers removed from the
    // meeting can be in the result.
    removed = std::set<std::string, std::less<>>();
  }

  std::vector<std::string> ids;
  std::set<std::string, std::less<>> taken;
  // The set remembers what was taken and the vector keeps the order. With expected me, both and
  // attributed both, voiced, the second "both" is refused and the result is me, both, voiced.
  auto take = [&](const std::string& id) {
    if (removed->contains(id) || !taken.insert(id).second) return;
    ids.push_back(id);
  };
  for (const auto& id : seeds.expected)
    take(id);
  for (const auto& id : *attributed)
    take(id);
  return ids;
}

} // namespace vorma::app::speaker::store
