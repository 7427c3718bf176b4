// What one re-match sweep must not undo: locked channels, lines placed by the
// anchor rule, and the sweep's own earlier decisions (recorded as anchor
// overrides so later anchor decisions see them).
//
//   RematchGuards guards = anchored_segment_ids(pool, meeting_id);
//   auto changes = rematch_sweep(matcher, meeting_id, segments, "", {}, guards);
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/speaker/session_anchors.h"
#include "app/speaker/store/anchors.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker {

struct RematchGuards {
  std::vector<std::string> locked_sources; // "microphone" and/or "system"
  std::set<std::string, std::less<>> anchored_ids;
  std::vector<AnchorOverride> overrides;
  // Per source, loaded on first use and kept for the sweep.
  std::map<std::string, std::vector<store::SessionAnchor>, std::less<>> anchors_by_source;
  database::DbPool* pool = nullptr;
  std::string meeting_id;
};

// Never fails: unreadable locks count as unlocked, unreadable anchored ids as none.
RematchGuards anchored_segment_ids(database::DbPool& pool, std::string_view meeting_id);

// Appends one override for later anchor decisions of the sweep.
void record_anchor_override(RematchGuards& guards, AnchorOverride override_);

// The source's session anchors for this sweep (read once; an error logs
// "Session anchors unavailable, matching on the bank alone: {}" and gives none).
const std::vector<store::SessionAnchor>& anchors_for_source(RematchGuards& guards,
                                                            std::string_view source);

} // namespace vorma::app::speaker
