#include "app/content/action_point_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/command_context.h"
#include "app/content/action_points.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"

namespace vorma::app::content {
namespace {

OrderedJson point_json(const ActionPoint& point) {
  OrderedJson json;
  to_json(json, point);
  return json;
}

} // namespace

CommandResult db_create_action_point_command(CommandContext& call) {
  auto meeting_id = call.arg<std::string>("meetingId");
  if (!meeting_id) return std::unexpected(meeting_id.error());
  auto description = call.arg<std::string>("description");
  if (!description) return std::unexpected(description.error());
  auto assignee = call.optional_arg<std::string>("assigneeSpeakerId");
  if (!assignee) return std::unexpected(assignee.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());

  NewActionPoint point{*description, "user", *assignee, std::nullopt};
  auto id = run_blocking<std::string>(call.app(), [pool = *pool, meeting = *meeting_id, point] {
    return insert_action_point(*pool, meeting, point);
  });
  if (!id) return std::unexpected(id.error());
  // A second borrow of the writer: a delete may land in between.
  auto stored = run_blocking<std::optional<ActionPoint>>(
      call.app(), [pool = *pool, id = *id] { return fetch_action_point(*pool, id); });
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return fail("Action point disappeared after insert");
  database::emit_db_invalidated(call.app(), {database::DbDomain::ActionPoints});
  return point_json(**stored);
}

CommandResult db_update_action_point_command(CommandContext& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  ActionPointChange change;
  auto description = call.optional_arg<std::string>("description");
  if (!description) return std::unexpected(description.error());
  change.description = std::move(*description);
  auto status = call.optional_arg<std::string>("status");
  if (!status) return std::unexpected(status.error());
  change.status = std::move(*status);
  auto assignee = call.optional_arg<std::string>("assigneeSpeakerId");
  if (!assignee) return std::unexpected(assignee.error());
  change.assignee_speaker_id = std::move(*assignee);
  auto clear = call.optional_arg<bool>("clearAssignee");
  if (!clear) return std::unexpected(clear.error());
  change.clear_assignee = clear->value_or(false);
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());

  auto point = run_blocking<ActionPoint>(call.app(), [pool = *pool, id = *id, change] {
    return update_action_point(*pool, id, change);
  });
  if (!point) return std::unexpected(point.error());
  database::emit_db_invalidated(call.app(), {database::DbDomain::ActionPoints});
  return point_json(*point);
}

CommandResult db_delete_action_point_command(CommandContext& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto done =
      run_blocking(call.app(), [pool = *pool, id = *id] { return delete_action_point(*pool, id); });
  if (!done) return std::unexpected(done.error());
  database::emit_db_invalidated(call.app(), {database::DbDomain::ActionPoints});
  return OrderedJson(nullptr);
}

CommandResult db_list_action_points_for_meeting_command(CommandContext& call) {
  auto meeting_id = call.arg<std::string>("meetingId");
  if (!meeting_id) return std::unexpected(meeting_id.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto points =
      run_blocking<std::vector<ActionPoint>>(call.app(), [pool = *pool, id = *meeting_id] {
        return list_action_points_for_meeting(*pool, id);
      });
  if (!points) return std::unexpected(points.error());
  OrderedJson out = OrderedJson::array();
  for (const auto& point : *points)
    out.push_back(point_json(point));
  return out;
}

} // namespace vorma::app::content
