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
#include "app/meetings/meeting_times.h"
#include "app/meetings/meetings_lifecycle.h"

namespace vorma::app::meetings {
namespace {

Result<std::int64_t> run_demotion(database::DbPool& pool, std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  VORMA_ASSIGN_OR_RETURN(
      auto stmt,
      writer.connection().prepare_cached(
          "UPDATE meeting SET contentKind = 'import' WHERE id = ?1 AND contentKind = 'meeting' "
          "AND state = 'ended' AND source = 'imported'"));
  VORMA_TRY(stmt.bind_all(meeting_id));
  return stmt.run();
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
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto changed, run_blocking<bool>(call.app(), [pool, id] {
                           return demote_meeting_to_import(*pool, id);
                         }));
  if (changed) announce_moved(call.app());
  return OrderedJson(nullptr);
}

CommandResult db_promote_import_to_meeting_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto started_at, call.arg<double>("startedAt"));
  VORMA_TRY(check_start_time(started_at));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(
      auto changed, run_blocking<bool>(call.app(), [pool, id, started_at]() -> Result<bool> {
        auto writer = pool->lock_writer();
        if (!writer) return fail("Failed to promote import {}: {}", id, writer.error().message);
        // The writer is released when the job returns, before the broadcast.
        return promote_import_to_meeting(writer->connection(), id, started_at, std::nullopt);
      }));
  if (changed) announce_moved(call.app());
  return OrderedJson(nullptr);
}

} // namespace vorma::app::meetings
