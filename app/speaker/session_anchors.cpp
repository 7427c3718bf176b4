#include "app/speaker/session_anchors.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

AnchorSet build_anchor_set(std::span<const store::SessionAnchor> rows,
                           const std::optional<std::string>& exclude_segment_id,
                           std::optional<double> anchor_cutoff,
                           std::span<const AnchorOverride> overrides) {
  return {};
}

const AnchorSet& load_session_anchors_once(SessionAnchors& anchors) {
  if (!anchors.loaded) anchors.loaded.emplace();
  return *anchors.loaded;
}

SessionAnchors SessionAnchors::live(database::DbPool& pool, std::string meeting_id,
                                    std::string source, double start_time) {
  SessionAnchors anchors;
  anchors.pool = &pool;
  anchors.meeting_id = std::move(meeting_id);
  anchors.source = std::move(source);
  anchors.before = start_time;
  return anchors;
}
MatchDecision match_with_anchors(SessionAnchors& anchors, MatchDecision bank,
                                 std::span<const float> embedding, MatchMode mode) {
  return {};
}

MatchDecision short_probe_veto(SessionAnchors& anchors, MatchDecision decision,
                               std::span<const float> embedding) {
  return {};
}

float unknown_voice_distance(SessionAnchors& anchors, std::span<const float> embedding) {
  return {};
}

} // namespace vorma::app::speaker
