// A meeting's trusted long lines of one source, the anchors that let its own
// voices vouch for (or against) a doubtful match.
//
//   VORMA_ASSIGN_OR_RETURN(auto rows, fetch_session_anchors(pool, id, "system", kNoAnchorBound));
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker::store {

// The bound the sweeps pass: every line of the meeting.
inline constexpr double kNoAnchorBound = std::numeric_limits<double>::max();

struct SessionAnchor {
  std::string segment_id;
  std::optional<std::string> speaker_id;
  std::optional<std::string> label;
  std::vector<std::uint8_t> embedding;
  double start_time = 0;
  bool strong = false;         // manual, or 'flat'/'anchor', and the speaker not removed
  bool anchor_matched = false; // matchRule = 'anchor'
  bool operator==(const SessionAnchor&) const = default;
};

// On the writer: the meeting's lines of `source` starting before `before`,
// with an embedding, at least 7 s long with an embedding window of at least
// 7 s, neither ambiguous nor redacted; newest first. Failures: "Failed to
// prepare session anchors: {}", "Failed to read session anchors for {}: {}"
// (no row is skipped).
Result<std::vector<SessionAnchor>> fetch_session_anchors(database::DbPool& pool,
                                                         std::string_view meeting_id,
                                                         std::string_view source, double before);

} // namespace vorma::app::speaker::store
