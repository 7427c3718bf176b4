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
#include "app/transcript/segment_edits.h"
#include "app/transcript/segment_merge.h"
#include "app/transcript/segments.h"

namespace vorma::app::transcript {
CommandResult db_update_segment_text_command(CommandContext& call) {
  auto segment_id = call.arg<std::string>("segmentId");
  if (!segment_id) return std::unexpected(segment_id.error());
  auto text = call.arg<std::string>("text");
  if (!text) return std::unexpected(text.error());
  auto word_timings = call.optional_arg<std::string>("wordTimings");
  if (!word_timings) return std::unexpected(word_timings.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());

  auto done = run_blocking(call.app(),
                           [pool = *pool, id = std::move(*segment_id), text = std::move(*text),
                            timings = std::move(*word_timings)]() -> Status {
                             return update_segment_text(*pool, id, text, timings);
                           });
  if (!done) return std::unexpected(done.error());
  database::emit_db_invalidated(call.app(), {database::DbDomain::Insights});
  return OrderedJson(nullptr);
}

CommandResult db_update_segment_annotations_command(CommandContext& call) {
  auto segment_id = call.arg<std::string>("segmentId");
  if (!segment_id) return std::unexpected(segment_id.error());
  auto important = call.arg<bool>("important");
  if (!important) return std::unexpected(important.error());
  auto redacted = call.arg<bool>("redacted");
  if (!redacted) return std::unexpected(redacted.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());

  auto done = run_blocking(call.app(),
                           [pool = *pool, id = std::move(*segment_id), important = *important,
                            redacted = *redacted]() -> Status {
                             return update_segment_annotations(*pool, id, important, redacted);
                           });
  if (!done) return std::unexpected(done.error());
  database::emit_db_invalidated(call.app(), {database::DbDomain::Speakers});
  return OrderedJson(nullptr);
}

CommandResult db_split_segment_command(CommandContext& call) {
  auto segment_id = call.arg<std::string>("segmentId");
  if (!segment_id) return std::unexpected(segment_id.error());
  auto new_id = call.arg<std::string>("newId");
  if (!new_id) return std::unexpected(new_id.error());
  auto before = call.arg<std::string>("textBefore");
  if (!before) return std::unexpected(before.error());
  auto after = call.arg<std::string>("textAfter");
  if (!after) return std::unexpected(after.error());
  auto offset = call.arg<std::uint64_t>("splitOffset");
  if (!offset) return std::unexpected(offset.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());

  auto added = run_blocking<Segment>(
      call.app(), [pool = *pool, id = std::move(*segment_id), new_id = std::move(*new_id),
                   before = std::move(*before), after = std::move(*after), offset = *offset] {
        return split_segment(*pool, id, new_id, before, after, offset);
      });
  if (!added) return std::unexpected(added.error());
  database::emit_db_invalidated(call.app(),
                                {database::DbDomain::Insights, database::DbDomain::UnclaimedLines});
  return write_segment_json(*added);
}

CommandResult db_merge_segments_command(CommandContext& call) {
  auto absorbing_id = call.arg<std::string>("absorbingId");
  if (!absorbing_id) return std::unexpected(absorbing_id.error());
  auto deleted_id = call.arg<std::string>("deletedId");
  if (!deleted_id) return std::unexpected(deleted_id.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());

  auto merged =
      run_blocking<Segment>(call.app(), [pool = *pool, absorbing = std::move(*absorbing_id),
                                         deleted = std::move(*deleted_id)] {
        return merge_segments(*pool, absorbing, deleted);
      });
  if (!merged) return std::unexpected(merged.error());
  database::emit_db_invalidated(call.app(),
                                {database::DbDomain::Insights, database::DbDomain::UnclaimedLines});
  meetings::refresh_people_title(call.app(), {merged->meeting_id});
  return write_segment_json(*merged);
}

CommandResult db_delete_segment_command(CommandContext& call) {
  auto segment_id = call.arg<std::string>("segmentId");
  if (!segment_id) return std::unexpected(segment_id.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());

  auto meeting_id = run_blocking<std::optional<std::string>>(
      call.app(),
      [pool = *pool, id = std::move(*segment_id)] { return delete_segment(*pool, id); });
  if (!meeting_id) return std::unexpected(meeting_id.error());
  database::emit_db_invalidated(call.app(), {database::DbDomain::Speakers});
  std::vector<std::string> affected;
  if (*meeting_id) affected.push_back(std::move(**meeting_id));
  meetings::refresh_people_title(call.app(), std::move(affected));
  return OrderedJson(nullptr);
}

} // namespace vorma::app::transcript
