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
#include "app/text/limits.h"

namespace vorma::app::content {
namespace {

OrderedJson point_json(const ActionPoint& point) {
  OrderedJson json;
  to_json(json, point);
  return json;
}

} // namespace

CommandResult db_create_action_point_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto description, call.arg<std::string>("description"));
  VORMA_TRY(text::check_text(text::kActionPoint, description));
  VORMA_ASSIGN_OR_RETURN(auto assignee, call.optional_arg<std::string>("assigneeSpeakerId"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());

  NewActionPoint point{description, "user", assignee, std::nullopt};
  VORMA_ASSIGN_OR_RETURN(auto id,
                         run_blocking<std::string>(call.app(), [pool, meeting = meeting_id, point] {
                           return insert_action_point(*pool, meeting, point);
                         }));
  // A second borrow of the writer: a delete may land in between.
  VORMA_ASSIGN_OR_RETURN(auto stored,
                         run_blocking<std::optional<ActionPoint>>(
                             call.app(), [pool, id] { return fetch_action_point(*pool, id); }));
  if (!stored) return fail("Action point disappeared after insert");
  database::emit_db_invalidated(call.app(), {database::DbDomain::ActionPoints});
  return point_json(*stored);
}

CommandResult db_update_action_point_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  ActionPointChange change;
  VORMA_ASSIGN_OR_RETURN(auto description, call.optional_arg<std::string>("description"));
  VORMA_TRY(text::check_text(text::kActionPoint, description));
  change.description = std::move(description);
  VORMA_ASSIGN_OR_RETURN(auto status, call.optional_arg<std::string>("status"));
  change.status = std::move(status);
  VORMA_ASSIGN_OR_RETURN(auto assignee, call.optional_arg<std::string>("assigneeSpeakerId"));
  change.assignee_speaker_id = std::move(assignee);
  VORMA_ASSIGN_OR_RETURN(auto clear, call.optional_arg<bool>("clearAssignee"));
  change.clear_assignee = clear.value_or(false);
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());

  VORMA_ASSIGN_OR_RETURN(auto point, run_blocking<ActionPoint>(call.app(), [pool, id, change] {
                           return update_action_point(*pool, id, change);
                         }));
  database::emit_db_invalidated(call.app(), {database::DbDomain::ActionPoints});
  return point_json(point);
}

CommandResult db_delete_action_point_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_TRY(run_blocking(call.app(), [pool, id] { return delete_action_point(*pool, id); }));
  database::emit_db_invalidated(call.app(), {database::DbDomain::ActionPoints});
  return OrderedJson(nullptr);
}

CommandResult db_list_action_points_for_meeting_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(
      auto points, run_blocking<std::vector<ActionPoint>>(call.app(), [pool, id = meeting_id] {
        return list_action_points_for_meeting(*pool, id);
      }));
  OrderedJson out = OrderedJson::array();
  for (const auto& point : points)
    out.push_back(point_json(point));
  return out;
}

} // namespace vorma::app::content
