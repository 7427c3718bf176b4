// Which speakers a matcher is loaded with: the frequent past speakers, and
// the speakers of one meeting's working matcher.
//
//   auto ids = fetch_attributed_speaker_ids_for_meeting(pool, meeting_id);
//   load_matcher_references(*working, pool, ids);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker::store {

inline constexpr std::size_t kFrequentSpeakerLimit = 50;

// On a reader: non-user speakers with a voice reference and at least one
// line, most lines first, then label ascending with unlabelled last.
// Failures: "Failed to prepare fetch_top_n_speaker_ids_by_frequency: {}",
// "Failed to query top-N speakers: {}"; unreadable rows skipped ("Skipping
// malformed top-N speaker row: {}").
Result<std::vector<std::string>>
fetch_top_n_speaker_ids_by_frequency(database::DbPool& pool,
                                     std::size_t limit = kFrequentSpeakerLimit);

// The expected speakers of the meeting (seeding with suggestions "off"),
// then the speakers with lines in it and voice references, without removed
// speakers and repeats (first kept). Never fails: each failing part is
// logged at warn level and left empty.
std::vector<std::string> fetch_attributed_speaker_ids_for_meeting(database::DbPool& pool,
                                                                  std::string_view meeting_id);

} // namespace vorma::app::speaker::store
