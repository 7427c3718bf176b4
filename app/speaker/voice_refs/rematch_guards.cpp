#include "app/speaker/voice_refs/rematch_guards.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

RematchGuards anchored_segment_ids(database::DbPool& pool, std::string_view meeting_id) {
  return {};
}

void record_anchor_override(RematchGuards& guards, AnchorOverride override_) {}

const std::vector<store::SessionAnchor>& anchors_for_source(RematchGuards& guards,
                                                            std::string_view source) {
  return guards.anchors_by_source[std::string(source)];
}
} // namespace vorma::app::speaker
