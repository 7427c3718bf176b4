/*
 * Carries bulk line changes from the store to the windows. Database work runs on the blocking
 * pool, and the events follow once it has returned. The channel sweep ends in the pass over copied
 * lock hints, and both hand their batches to the same announcing function. A failed job or
 * announcement goes up to the caller and leaves the remaining batches unannounced, though their
 * changes were made before announcing began.
 */
#include "app/speaker/store/announcements.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/meetings/people_titles.h"
#include "app/speaker/store/channel_sweep.h"
#include "app/speaker/store/received.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/voice_refs/anchor_sweep.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::store {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::store::announcements";

using ColorMap = std::map<std::string, std::int32_t, std::less<>>;

// Each id once, in order of first appearance: assignments to a, b, a give a, b. Unassigned lines
// have no speaker to colour and add nothing.
std::vector<std::string> distinct_speakers(const AssignmentBatch& batch) {
  std::vector<std::string> ids;
  for (const SegmentAssignment& assignment : batch.assignments)
    if (std::find(ids.begin(), ids.end(), assignment.speaker_id) == ids.end())
      ids.push_back(assignment.speaker_id);
  return ids;
}

// One after another, so the windows see them in sweep order.
Status announce_in_order(AppHandle& app, const std::vector<AssignmentBatch>& batches) {
  for (const AssignmentBatch& batch : batches)
    VORMA_TRY(announce_batch_assigned(app, batch));
  return {};
}

} // namespace

Status announce_batch_assigned(AppHandle& app, const AssignmentBatch& batch) {
  if (batch.empty()) return {};
  const auto state = app.state();
  if (!state || !state->db) return {}; // no library: nothing can have changed
  const std::shared_ptr<database::DbPool> pool = state->db;

  // The colours are collected before emitting, so the callback below only searches a map and does
  // not touch the database. The job holds its own list of ids and a share of the pool.
  VORMA_ASSIGN_OR_RETURN(ColorMap colors,
                         run_blocking<ColorMap>(app, [pool, ids = distinct_speakers(batch)] {
                           ColorMap colors;
                           for (const std::string& id : ids)
                             colors.emplace(id, speaker_color(*pool, id));
                           return Result<ColorMap>(std::move(colors));
                         }));
  emit_batch_assigned(app, batch, [&colors](std::string_view id) {
    // The map holds each assigned speaker; the default colour covers an id that is not among them.
    const auto color = colors.find(id);
    return color != colors.end() ? color->second : default_speaker_color(id);
  });
  log::debug(kTarget, "batch_assigned: {} assignment(s), {} unassignment(s)",
             batch.assignments.size(), batch.unassignments.size());

  // One line is enough to find the meeting, so a batch should hold lines of a single meeting: no
  // other title is refreshed here. With no assignments, the early return for an empty batch is
  // what makes `front()` of the unassignments valid.
  meetings::refresh_people_titles_by_segment(app, batch.assignments.empty()
                                                      ? batch.unassignments.front()
                                                      : batch.assignments.front().segment_id);
  return {};
}

Status sweep_channel_locks_and_announce(AppHandle& app, std::string_view meeting_id) {
  const auto state = app.state();
  if (!state || !state->db) return {};
  const std::shared_ptr<database::DbPool> pool = state->db;

  // The job takes the meeting id as a string of its own instead of a view of the caller's text.
  VORMA_ASSIGN_OR_RETURN(
      auto swept, run_blocking<ChannelLocksResult>(app, [pool, id = std::string(meeting_id)] {
        return apply_channel_locks(*pool, id);
      }));
  // Depends on the lost lock alone, so it is sent even when the sweep brings no batches, and ahead
  // of them when it does.
  if (swept.lost_roster) database::emit_db_invalidated(app, {database::DbDomain::MeetingChrome});
  VORMA_TRY(announce_in_order(app, swept.channel_changes));
  // Reached only when the channel changes were all announced; a failure there means that the
  // copied hints are not applied in this call.
  return apply_copied_lock_hints_and_announce(app, meeting_id);
}

Status apply_copied_lock_hints_and_announce(AppHandle& app, std::string_view meeting_id) {
  // The caller waits for the job, so the handle outlives it.
  VORMA_ASSIGN_OR_RETURN(auto locked, run_blocking<std::vector<AssignmentBatch>>(
                                          app, [&app, id = std::string(meeting_id)] {
                                            return apply_copied_lock_hints(app, id);
                                          }));
  // Nothing was locked, so no event goes out and the windows have nothing to reload.
  if (locked.empty()) return {};
  database::emit_db_invalidated(app, {database::DbDomain::MeetingChrome});
  return announce_in_order(app, locked);
}

} // namespace vorma::app::speaker::store
