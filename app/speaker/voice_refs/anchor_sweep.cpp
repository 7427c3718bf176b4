/*
 * Fills lines that have no speaker by comparing them with the meeting's own anchors, then writes
 * and announces the result. The pass reads the segments and anchors once, collects the fills in
 * memory, stores them as one plan, and reports just those the store did not skip. A failed segment
 * read or write is logged and ends the pass before anything is announced. The announcing half is
 * also offered to other callers, with colours read from the pool or supplied by them.
 */
#include "app/speaker/voice_refs/anchor_sweep.h"

#include <algorithm>
#include <map>
#include <utility>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/speaker/batch_announcement.h"
#include "app/speaker/store/speakers.h"
#include "app/transcript/segments.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::voice_refs::anchor_sweep";

// An anchor counts here when it is both strong and tied to a speaker; a strong row without a
// speaker gives nothing to fill with.
bool has_named_strong_anchor(const std::vector<store::SessionAnchor>& rows) {
  return std::any_of(rows.begin(), rows.end(),
                     [](const store::SessionAnchor& row) { return row.strong && row.speaker_id; });
}

} // namespace

void anchor_pass(AppHandle& app, std::string_view meeting_id) {
  const auto state = app.state();
  if (!state || !state->db) return;
  database::DbPool& pool = *state->db;

  auto segments =
      transcript::fetch_meeting_segments(pool, meeting_id, transcript::kSegmentColumns, false);
  if (!segments) {
    log::warn(kTarget, "anchor pass failed for meeting {}: {}", meeting_id,
              segments.error().message);
    return;
  }
  RematchGuards guards = anchored_segment_ids(pool, meeting_id);

  // Fills are decided against the stored anchors only: no override is
  // recorded, so one fill never vouches for the next.
  std::map<std::string, bool, std::less<>> source_has_anchor;
  std::vector<SweepChange> fills;
  for (const auto& segment : *segments) {
    // Lines with a speaker or a manual decision are left alone, even when the manual decision was
    // to have no speaker.
    if (segment.speaker_id || segment.manual_assignment || !anchor_pass_eligible(segment, guards))
      continue;
    // The answer depends on the source alone, so it is worked out once per source and reused for
    // its other lines.
    auto known = source_has_anchor.find(segment.source);
    if (known == source_has_anchor.end())
      known = source_has_anchor
                  .emplace(segment.source,
                           has_named_strong_anchor(anchors_for_source(guards, segment.source)))
                  .first;
    if (!known->second) continue;
    if (auto fill = anchor_fill(guards, segment)) fills.emplace_back(std::move(*fill));
  }
  if (fills.empty()) return;

  BatchFromChanges batch = changes_to_batch(fills);
  store::ReassignmentPlan plan;
  plan.updates = std::move(batch.updates);
  // A line may gain a speaker between the read above and this write; the store then skips it
  // rather than overwriting that speaker.
  plan.only_if_unassigned = true;
  auto outcome = store::reassign_segment_speaker(pool, plan, store::NoGuard{});
  if (!outcome) {
    log::warn(kTarget, "anchor pass failed for meeting {}: {}", meeting_id,
              outcome.error().message);
    return;
  }
  // Skipped lines must leave the reports before the count and the event, or listeners would show a
  // speaker that was not stored. If every line was skipped, the emitter below sends nothing.
  drop_skipped(batch.reports, outcome->skipped_segment_ids);
  log::info(kTarget, "anchor pass: meeting={} — filled {} segment(s)", meeting_id,
            batch.reports.assignments.size());
  emit_batch_assigned(app, pool, batch.reports);
}

void emit_batch_assigned(AppHandle& app, database::DbPool& pool, const AssignmentBatch& batch) {
  // The lambda borrows the pool, so it must not outlive this call.
  emit_batch_assigned(app, batch,
                      [&pool](std::string_view id) { return store::speaker_color(pool, id); });
}

void emit_batch_assigned(AppHandle& app, const AssignmentBatch& batch,
                         const SpeakerColorOf& color_of) {
  // An empty batch sends neither the event nor the invalidation, so windows do not reload for
  // nothing.
  if (batch.empty()) return;
  announce_batch(app, batch, color_of);
  // The windows catch up through the invalidation if the event is lost.
  database::emit_db_invalidated(app, {database::DbDomain::Meetings, database::DbDomain::Speakers,
                                      database::DbDomain::Transcript});
}

} // namespace vorma::app::speaker
