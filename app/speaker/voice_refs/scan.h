// Looking for a known speaker's voice in every other meeting: each meeting
// the speaker does not take part in is re-matched (without writing) on a
// matcher of its own speakers plus this one, and kept when lines would move
// to the speaker.
//
//   VORMA_ASSIGN_OR_RETURN(auto found, scan_speaker_meetings(pool, id, [&](auto d, auto t) {...}));
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker {

struct ScanCandidate {
  std::string meeting_id;
  std::optional<std::string> title;
  double date = 0;
  std::uint64_t claimable_count = 0;
  std::int64_t claimable_duration_ms = 0;
  float best_distance = 0;
  std::string confidence; // "high", "medium" or "low"
  std::string sample_text;
  bool operator==(const ScanCandidate&) const = default;
};

// {"meetingId","title","date","claimableCount","claimableDurationMs",
//  "bestDistance","confidence","sampleText"}.
OrderedJson scan_candidate_json(const ScanCandidate& candidate);

// "high": ≤ 0.27 and at least 3 lines; "medium": ≤ 0.34 and not exactly 1; else "low".
std::string_view scan_confidence_tier(float best_distance, std::uint64_t count);

using ScanProgress = std::function<void(std::size_t done, std::size_t total)>;

// `speaker:scan_progress` {speakerId, done, total} to the windows; a failure is dropped.
void emit_scan_progress(AppHandle& app, std::string_view speaker_id, std::size_t done,
                        std::size_t total);

// On the writer. Failures: "Failed to prepare
// fetch_speaker_participation_meeting_ids: {}", "Failed to query speaker participation: {}".
Result<std::set<std::string, std::less<>>>
fetch_speaker_participation_meeting_ids(database::DbPool& pool, std::string_view speaker_id);

// Blocking, writes nothing; progress once per meeting and at the end.
// Failures: "failed to fetch voice references: {}", "failed to fetch
// meetings: {}", "failed to fetch speaker participation: {}", "failed to
// fetch segments for {}: {}".
Result<std::vector<ScanCandidate>> scan_speaker_meetings(database::DbPool& pool,
                                                         std::string_view speaker_id,
                                                         const ScanProgress& progress);

} // namespace vorma::app::speaker
