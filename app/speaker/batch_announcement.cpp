/*
 * Turns a batch into one event for the windows, asking a callback for the colours and keeping the
 * answers for the length of the call.
 */
#include "app/speaker/batch_announcement.h"

#include <map>
#include <string>

#include "app/database/invalidation.h"

namespace vorma::app::speaker {

void announce_batch(AppHandle& app, const AssignmentBatch& batch, const SpeakerColorOf& color_of) {
  if (batch.empty()) return;
  // Empty answers are remembered too: lines of speakers A, A and B call color_of twice, even if A
  // has no colour.
  std::map<std::string, std::optional<std::int32_t>, std::less<>> colors;
  OrderedJson assignments = OrderedJson::array();
  for (const SegmentAssignment& assignment : batch.assignments) {
    auto color = colors.find(assignment.speaker_id);
    if (color == colors.end())
      color = colors.emplace(assignment.speaker_id, color_of(assignment.speaker_id)).first;
    assignments.push_back(assignment_payload(assignment, color->second));
  }
  OrderedJson payload = OrderedJson::object();
  payload["assignments"] = std::move(assignments);
  payload["unassignments"] = batch.unassignments;
  (void)database::emit_to_windows(app, "speaker:batch_assigned", payload);
}

} // namespace vorma::app::speaker
