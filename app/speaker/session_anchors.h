// The running meeting's own trusted lines as anchors: they veto doubtful
// short matches that sound like someone else (or like an unknown voice) and
// rescue lines the voice bank rejected.
//
//   SessionAnchors ctx = SessionAnchors::live(pool, meeting_id, "system", start_time);
//   MatchDecision d = match_with_anchors(ctx, bank_decision, embedding, mode);
#pragma once

#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/speaker/matcher_scoring.h"
#include "app/speaker/store/anchors.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker {

// A pending change of one line's attribution the anchor set must see.
struct AnchorOverride {
  std::string segment_id;
  std::optional<std::string> speaker_id; // none: now unattributed
  std::optional<std::string> label;
  bool strong = false;
  bool anchor_matched = false;
  bool operator==(const AnchorOverride&) const = default;
};

struct AnchorSet {
  struct Anchor {
    std::string speaker_id;
    std::vector<float> embedding;
    std::optional<std::string> label;
  };
  std::vector<Anchor> anchors;
  std::vector<std::vector<float>> unknown_voices; // lines without a speaker
};

// The anchor context of one query or one sweep; the set is built on first use.
struct SessionAnchors {
  bool enabled = true;
  // Rows read by the caller (a sweep, once per channel) ...
  std::optional<std::vector<store::SessionAnchor>> rows;
  // ... or read on first use from the database for this meeting, source and bound.
  database::DbPool* pool = nullptr;
  std::string meeting_id;
  std::string source;
  double before = std::numeric_limits<double>::max();
  std::optional<std::string> exclude_segment_id;
  std::optional<double> anchor_cutoff; // anchor-matched rows starting after it are not used
  std::vector<AnchorOverride> overrides;
  std::optional<AnchorSet> loaded;

  // The live path's context: enabled, read from the database, nothing excluded.
  static SessionAnchors live(database::DbPool& pool, std::string meeting_id, std::string source,
                             double start_time);
};

// At most 10 rows per speaker and 10 unattributed rows, newest first.
AnchorSet build_anchor_set(std::span<const store::SessionAnchor> rows,
                           const std::optional<std::string>& exclude_segment_id,
                           std::optional<double> anchor_cutoff,
                           std::span<const AnchorOverride> overrides);

const AnchorSet& load_session_anchors_once(SessionAnchors& anchors);

MatchDecision match_with_anchors(SessionAnchors& anchors, MatchDecision bank,
                                 std::span<const float> embedding, MatchMode mode);

MatchDecision short_probe_veto(SessionAnchors& anchors, MatchDecision decision,
                               std::span<const float> embedding);

// +infinity when there is no unknown voice.
float unknown_voice_distance(SessionAnchors& anchors, std::span<const float> embedding);

} // namespace vorma::app::speaker
