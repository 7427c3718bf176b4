#include "app/meetings/import_commands.h"

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meetings_lifecycle.h"

namespace vorma::app::meetings {
namespace {

Result<std::int64_t> run_demotion(database::DbPool& pool, std::string_view meeting_id) {
  auto writer = pool.lock_writer();
  if (!writer) return std::unexpected(writer.error());
  auto stmt = writer->connection().prepare_cached(
      "UPDATE meeting SET contentKind = 'import' WHERE id = ?1 AND contentKind = 'meeting' "
      "AND state = 'ended' AND source = 'imported'");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return std::unexpected(bound.error());
  return stmt->run();
}

void announce_moved(AppHandle& app) {
  database::emit_db_invalidated(app, {database::DbDomain::Meetings, database::DbDomain::Imports,
                                      database::DbDomain::MeetingChrome});
}

} // namespace

Result<bool> demote_meeting_to_import(database::DbPool& pool, std::string_view meeting_id) {
  auto changed = run_demotion(pool, meeting_id);
  if (!changed) return fail("Failed to demote meeting {}: {}", meeting_id, changed.error().message);
  return *changed > 0;
}

CommandResult db_demote_meeting_to_import_command(CommandContext& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto changed = run_blocking<bool>(
      call.app(), [pool = *pool, id = *id] { return demote_meeting_to_import(*pool, id); });
  if (!changed) return std::unexpected(changed.error());
  if (*changed) announce_moved(call.app());
  return OrderedJson(nullptr);
}

CommandResult db_promote_import_to_meeting_command(CommandContext& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto started_at = call.arg<double>("startedAt");
  if (!started_at) return std::unexpected(started_at.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto changed = run_blocking<bool>(
      call.app(), [pool = *pool, id = *id, started_at = *started_at]() -> Result<bool> {
        auto writer = pool->lock_writer();
        if (!writer) return fail("Failed to promote import {}: {}", id, writer.error().message);
        // The writer is released when the job returns, before the broadcast.
        return promote_import_to_meeting(writer->connection(), id, started_at, std::nullopt);
      });
  if (!changed) return std::unexpected(changed.error());
  if (*changed) announce_moved(call.app());
  return OrderedJson(nullptr);
}

} // namespace vorma::app::meetings
