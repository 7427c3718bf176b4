#include "app/speaker/store/reassignment.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

const std::string& segment_of(const SegmentUpdate& update) {
  return std::visit([](const auto& u) -> const std::string& { return u.segment_id; }, update);
}
Result<ReassignmentOutcome> reassign_segment_speaker(database::DbPool& pool,
                                                     const ReassignmentPlan& plan,
                                                     const ReassignGuard& guard) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
