#include "app/activity/activity_commands.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/activity/activity_listing.h"
#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"

namespace vorma::app::activity {
namespace {

Result<ActivityKind> kind_from_name(std::string_view name) {
  if (auto kind = activity_kind_from_name(name)) return *kind;
  return fail("unknown variant `{}`, expected `llm` or `mcp`", name);
}

Result<ActivityKind> kind_arg(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto value, call.arg<Json>("kind"));
  auto kind = activity_kind_from_json(value);
  if (!kind)
    return fail("invalid args `kind` for command `{}`: {}", call.command(), kind.error().message);
  return kind;
}

// Runs `job` on the blocking pool; a job that throws becomes "{what} panicked: {cause}".
template <class T, class Job>
Result<T> run_guarded(AppHandle& app, std::string_view what, Job job) {
  return run_blocking<T>(app, [what = std::string(what), job = std::move(job)]() -> Result<T> {
    try {
      return job();
    } catch (const std::exception& e) {
      return fail("{} panicked: {}", what, e.what());
    } catch (...) {
      return fail("{} panicked: unknown error", what);
    }
  });
}

} // namespace

Result<ActivityKind> activity_kind_from_json(const Json& value) {
  if (value.is_string()) return kind_from_name(value.get_ref<const std::string&>());
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null())
    return kind_from_name(value.begin().key());
  return fail("invalid type: {}, expected enum ActivityKind", describe_json_value(value));
}

CommandResult activity_list_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto kind, kind_arg(call));
  VORMA_ASSIGN_OR_RETURN(auto cursor_started_at, call.optional_arg<double>("cursorStartedAt"));
  VORMA_ASSIGN_OR_RETURN(auto cursor_id, call.optional_arg<std::int64_t>("cursorId"));
  std::optional<ActivityCursor> cursor;
  if (cursor_started_at && cursor_id) cursor = ActivityCursor{*cursor_started_at, *cursor_id};

  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto rows, run_guarded<std::vector<ActivityRow>>(
                                        call.app(), "Activity query", [pool, kind, cursor] {
                                          return list_activity_page(*pool, kind, cursor);
                                        }));
  OrderedJson answer = OrderedJson::array();
  for (const ActivityRow& row : rows)
    answer.push_back(row);
  return answer;
}

CommandResult activity_clear_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto kind, kind_arg(call));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_TRY(run_guarded<bool>(call.app(), "Activity clear", [pool, kind]() -> Result<bool> {
    VORMA_TRY(clear_activity_kind(*pool, kind));
    return true;
  }));
  database::emit_db_invalidated(call.app(), {database::DbDomain::Activity});
  return OrderedJson(nullptr);
}

} // namespace vorma::app::activity
