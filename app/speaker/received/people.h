// The people a received meeting's voices point to: for each of the
// meeting's own, the library's frequent and the calendar series' speakers,
// the meeting's unattributed lines whose voice matches, as rows the library
// list and the attribution of received meetings use.
//
//   auto ctx = new_received_context(pool, KnownSpeakerSuggestions::SuggestOnly);
//   auto rows = series_people(*ctx, pool, meeting_id, excluded);
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_basics.h"
#include "app/speaker/store/voice_refs.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker {

// A line matches a person below this distance, and only with at least this
// margin over the runner-up when there is one (the live automatic addition's
// thresholds).
inline constexpr float kSeriesMaxDistance = 0.4f;
inline constexpr float kSeriesMinMargin = 0.05f;
// A person is reported from this many matching lines, with this many line ids.
inline constexpr std::uint64_t kSeriesMinHits = 3;
inline constexpr std::size_t kSeriesSegmentIds = 8;
// The series speakers: those seen in the most other meetings of the series.
inline constexpr std::int64_t kSeriesSpeakerLimit = 10;

// One batch's context, owned by one thread.
struct ReceivedContext {
  std::vector<std::string> frequent_speakers; // empty for Off
  std::map<std::string, std::vector<store::VoiceReferenceEmbedding>, std::less<>> reference_cache;
};

struct SeriesRow {
  std::string speaker_id;
  std::vector<std::string> source_segment_ids; // at most 8, best first
  std::optional<std::string> last_utterance_text;
  std::string channel; // "microphone" or "system"
  std::uint64_t hits = 0;
  double best_end = 0; // seconds from the meeting start
  float best_distance = 0;
  bool operator==(const SeriesRow&) const = default;
};

// The frequent speakers (top 50) for SuggestOnly and AutoAdd, none for Off;
// an empty cache. Failure: the frequent speakers' read.
Result<ReceivedContext> new_received_context(database::DbPool& pool,
                                             settings::KnownSpeakerSuggestions mode);
void drop_received_context(ReceivedContext& context);

// The seeds, then the frequent speakers, then the series speakers, without
// removed speakers and repeats (first kept).
std::vector<std::string> candidate_speaker_ids(std::span<const std::string> seeds,
                                               std::span<const std::string> frequent,
                                               std::span<const std::string> series,
                                               const std::set<std::string, std::less<>>& removed);

// The people with at least 3 matching unattributed lines, most lines first,
// then best distance. Participants, speakers already in the meeting, the user
// and `excluded` are never reported. Failures: the reads of references,
// segments, participants and the user speaker.
Result<std::vector<SeriesRow>> series_people(ReceivedContext& context, database::DbPool& pool,
                                             std::string_view meeting_id,
                                             const std::set<std::string, std::less<>>& excluded);

} // namespace vorma::app::speaker
