/*
 * Turns the decisions of a sweep into one stored transaction and a report of what it applied. A
 * meeting's segments and guards go into the sweep, its changes become store updates plus
 * caller-facing reports, and the lines the store skipped are then taken out of the reports. The
 * updates are moved into the plan while the reports stay behind, so both must be built from the
 * same list of changes first.
 */
#include "app/speaker/voice_refs/rematch.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/transcript/segments.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::voice_refs::rematch";

} // namespace

BatchFromChanges changes_to_batch(std::span<const SweepChange> changes) {
  BatchFromChanges batch;
  // Updates keep the order of the changes. A confirm adds an update but no report, so the two
  // sides can differ in size.
  for (const auto& change : changes) {
    if (const auto* r = std::get_if<SweepReassign>(&change)) {
      batch.updates.emplace_back(
          store::MatchedUpdate{r->segment_id, r->speaker_id, std::nullopt, r->rule});
      batch.reports.assignments.push_back(SegmentAssignment{
          r->segment_id, r->speaker_id, r->label, AssignmentKind::Matched, std::nullopt, r->rule});
    } else if (const auto* u = std::get_if<SweepUnassign>(&change)) {
      batch.updates.emplace_back(store::UnassignUpdate{u->segment_id});
      batch.reports.unassignments.push_back(u->segment_id);
    } else if (const auto* c = std::get_if<SweepConfirm>(&change)) {
      // A confirm only stores the new rule: the line's speaker does not change.
      batch.updates.emplace_back(
          store::MatchedUpdate{c->segment_id, c->speaker_id, std::nullopt, c->rule});
    }
  }
  return batch;
}

void drop_skipped(AssignmentBatch& reports, std::span<const std::string> skipped_segment_ids) {
  if (skipped_segment_ids.empty()) return;
  // One set serves both lists, since a skipped id may stand in either.
  const std::set<std::string, std::less<>> skipped(skipped_segment_ids.begin(),
                                                   skipped_segment_ids.end());
  std::erase_if(reports.assignments,
                [&](const SegmentAssignment& a) { return skipped.contains(a.segment_id); });
  std::erase_if(reports.unassignments, [&](const std::string& id) { return skipped.contains(id); });
}

Result<AssignmentBatch> rematch_meeting(database::DbPool& pool, SpeakerMatcher& matcher,
                                        std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto segments, transcript::fetch_meeting_segments(
                                            pool, meeting_id, transcript::kSegmentColumns, false));
  RematchGuards guards = anchored_segment_ids(pool, meeting_id);
  const auto changes = rematch_sweep(matcher, meeting_id, segments, {}, {}, guards);
  // Without changes no transaction is opened and no summary is logged.
  if (changes.empty()) return AssignmentBatch{};

  BatchFromChanges batch = changes_to_batch(changes);
  store::ReassignmentPlan plan;
  plan.updates = std::move(batch.updates);
  VORMA_ASSIGN_OR_RETURN(auto outcome,
                         store::reassign_segment_speaker(pool, plan, store::NoGuard{}));
  // This must come before the log line, whose counts are meant for applied lines only.
  drop_skipped(batch.reports, outcome.skipped_segment_ids);
  log::info(kTarget, "rematch: meeting={} — reassigned={}, unassigned={}", meeting_id,
            batch.reports.assignments.size(), batch.reports.unassignments.size());
  // The reports are a member of a local, which a plain return would copy.
  return std::move(batch.reports);
}

} // namespace vorma::app::speaker
