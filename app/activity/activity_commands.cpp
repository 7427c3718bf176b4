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
  auto value = call.arg<Json>("kind");
  if (!value) return std::unexpected(value.error());
  auto kind = activity_kind_from_json(*value);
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
  auto kind = kind_arg(call);
  if (!kind) return std::unexpected(kind.error());
  auto cursor_started_at = call.optional_arg<double>("cursorStartedAt");
  if (!cursor_started_at) return std::unexpected(cursor_started_at.error());
  auto cursor_id = call.optional_arg<std::int64_t>("cursorId");
  if (!cursor_id) return std::unexpected(cursor_id.error());
  std::optional<ActivityCursor> cursor;
  if (*cursor_started_at && *cursor_id) cursor = ActivityCursor{**cursor_started_at, **cursor_id};

  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto rows = run_guarded<std::vector<ActivityRow>>(
      call.app(), "Activity query",
      [pool = *pool, kind = *kind, cursor] { return list_activity_page(*pool, kind, cursor); });
  if (!rows) return std::unexpected(rows.error());
  OrderedJson answer = OrderedJson::array();
  for (const ActivityRow& row : *rows)
    answer.push_back(row);
  return answer;
}

CommandResult activity_clear_command(CommandContext& call) {
  auto kind = kind_arg(call);
  if (!kind) return std::unexpected(kind.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto cleared = run_guarded<bool>(call.app(), "Activity clear",
                                   [pool = *pool, kind = *kind]() -> Result<bool> {
                                     if (auto done = clear_activity_kind(*pool, kind); !done)
                                       return std::unexpected(done.error());
                                     return true;
                                   });
  if (!cleared) return std::unexpected(cleared.error());
  database::emit_db_invalidated(call.app(), {database::DbDomain::Activity});
  return OrderedJson(nullptr);
}

} // namespace vorma::app::activity
