/*
 * Carries the editor's changes to single transcript lines from the front end to the database. A
 * command reads and checks its arguments, moves them into a job on the blocking pool, and returns
 * early if that job fails, so an invalidation event is sent only after a successful write. Merge
 * and delete can change who speaks in a meeting, so they also refresh its people title, after the
 * event.
 */
#include "app/transcript/segment_edit_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/meetings/people_titles.h"
#include "app/text/limits.h"
#include "app/transcript/segment_edits.h"
#include "app/transcript/segment_merge.h"
#include "app/transcript/segments.h"

namespace vorma::app::transcript {
CommandResult db_update_segment_text_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.arg<std::string>("segmentId"));
  VORMA_ASSIGN_OR_RETURN(auto text, call.arg<std::string>("text"));
  // Checked before the library is asked for or a job is started, so an overlong text reaches
  // neither.
  VORMA_TRY(app::text::check_text(app::text::kLineText, text));
  VORMA_ASSIGN_OR_RETURN(auto word_timings, call.optional_arg<std::string>("wordTimings"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());

  VORMA_TRY(run_blocking(call.app(),
                         [pool, id = std::move(segment_id), text = std::move(text),
                          timings = std::move(word_timings)]() -> Status {
                           return update_segment_text(*pool, id, text, timings);
                         }));
  // Sent for an unknown id as well, since an update that matches no row still succeeds.
  database::emit_db_invalidated(call.app(), {database::DbDomain::Insights});
  return OrderedJson(nullptr);
}

CommandResult db_update_segment_annotations_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.arg<std::string>("segmentId"));
  VORMA_ASSIGN_OR_RETURN(auto important, call.arg<bool>("important"));
  // Both flags are required because the update writes both; a caller that changes one must send
  // the other's present value.
  VORMA_ASSIGN_OR_RETURN(auto redacted, call.arg<bool>("redacted"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());

  VORMA_TRY(
      run_blocking(call.app(), [pool, id = std::move(segment_id), important, redacted]() -> Status {
        return update_segment_annotations(*pool, id, important, redacted);
      }));
  database::emit_db_invalidated(call.app(), {database::DbDomain::Speakers});
  return OrderedJson(nullptr);
}

CommandResult db_split_segment_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.arg<std::string>("segmentId"));
  VORMA_ASSIGN_OR_RETURN(auto new_id, call.arg<std::string>("newId"));
  VORMA_ASSIGN_OR_RETURN(auto before, call.arg<std::string>("textBefore"));
  VORMA_ASSIGN_OR_RETURN(auto after, call.arg<std::string>("textAfter"));
  // The halves are checked separately, each against the full limit of one line, because each
  // becomes a line of its own.
  VORMA_TRY(app::text::check_text(app::text::kLineText, before));
  VORMA_TRY(app::text::check_text(app::text::kLineText, after));
  // Read as unsigned, so a negative, fractional or text offset ends the command here, before the
  // database is touched.
  VORMA_ASSIGN_OR_RETURN(auto offset, call.arg<std::uint64_t>("splitOffset"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());

  VORMA_ASSIGN_OR_RETURN(
      auto added, run_blocking<Segment>(
                      call.app(), [pool, id = std::move(segment_id), new_id = std::move(new_id),
                                   before = std::move(before), after = std::move(after), offset] {
                        return split_segment(*pool, id, new_id, before, after, offset);
                      }));
  database::emit_db_invalidated(call.app(),
                                {database::DbDomain::Insights, database::DbDomain::UnclaimedLines});
  // Answers the second half only. The first keeps its id, and the caller already holds its text as
  // `textBefore`.
  return write_segment_json(added);
}

CommandResult db_merge_segments_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto absorbing_id, call.arg<std::string>("absorbingId"));
  VORMA_ASSIGN_OR_RETURN(auto deleted_id, call.arg<std::string>("deletedId"));
  // The ids are passed on without being compared; a merge of a line with itself is left to
  // merge_segments to refuse.
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());

  VORMA_ASSIGN_OR_RETURN(
      auto merged, run_blocking<Segment>(call.app(), [pool, absorbing = std::move(absorbing_id),
                                                      deleted = std::move(deleted_id)] {
        return merge_segments(*pool, absorbing, deleted);
      }));
  database::emit_db_invalidated(call.app(),
                                {database::DbDomain::Insights, database::DbDomain::UnclaimedLines});
  // The absorbed line may have been its speaker's last one in the meeting. The merged line
  // supplies the meeting id, so no second lookup is needed.
  meetings::refresh_people_title(call.app(), {merged.meeting_id});
  return write_segment_json(merged);
}

CommandResult db_delete_segment_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.arg<std::string>("segmentId"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());

  // The job hands back the meeting the line belonged to, because the row can no longer be asked
  // once it is deleted. An unknown id gives no meeting and is not an error.
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, run_blocking<std::optional<std::string>>(
                                              call.app(), [pool, id = std::move(segment_id)] {
                                                return delete_segment(*pool, id);
                                              }));
  database::emit_db_invalidated(call.app(), {database::DbDomain::Speakers});
  std::vector<std::string> affected;
  // For an unknown id the list stays empty: the speakers event has gone out, but no title is
  // refreshed.
  if (meeting_id) affected.push_back(std::move(*meeting_id));
  meetings::refresh_people_title(call.app(), std::move(affected));
  return OrderedJson(nullptr);
}

} // namespace vorma::app::transcript
