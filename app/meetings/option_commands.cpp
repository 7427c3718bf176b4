#include "app/meetings/option_commands.h"

#include <exception>
#include <functional>
#include <future>
#include <variant>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"

namespace vorma::app::meetings {
namespace {

// Runs one UPDATE with `bind` applied on the writer, outside any explicit
// transaction; gives the number of rows changed. Errors are prefixed with
// `action` and the meeting id.
template <class... Args>
Result<std::int64_t> run_update(database::DbPool& pool, std::string_view action,
                                std::string_view meeting_id, std::string_view sql,
                                const Args&... values) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("{} for {}: {}", action, meeting_id, writer.error().message);
  auto stmt = writer->connection().prepare_cached(sql);
  if (!stmt) return fail("{} for {}: {}", action, meeting_id, stmt.error().message);
  if (auto bound = stmt->bind_all(values...); !bound)
    return fail("{} for {}: {}", action, meeting_id, bound.error().message);
  auto changed = stmt->run();
  if (!changed) return fail("{} for {}: {}", action, meeting_id, changed.error().message);
  return *changed;
}

} // namespace

Status update_meeting_notes(database::DbPool& pool, std::string_view meeting_id,
                            std::string_view notes) {
  auto done = run_update(pool, "Failed to update meeting notes", meeting_id,
                         "UPDATE meeting SET humanNotes = ?1 WHERE id = ?2", notes, meeting_id);
  if (!done) return std::unexpected(done.error());
  return {};
}

Result<bool> set_meeting_keep_audio(database::DbPool& pool, std::string_view meeting_id,
                                    bool keep) {
  auto changed = run_update(
      pool, "Failed to set keepAudio", meeting_id,
      "UPDATE meeting SET keepAudio = ?1 WHERE id = ?2 AND keepAudio IS NOT ?1", keep, meeting_id);
  if (!changed) return std::unexpected(changed.error());
  return *changed > 0;
}

Result<bool> set_meeting_skip_auto_record(database::DbPool& pool, std::string_view meeting_id,
                                          bool skip) {
  auto changed = run_update(pool, "Failed to set skipAutoRecord", meeting_id,
                            "UPDATE meeting SET skipAutoRecord = ?1 WHERE id = ?2 "
                            "AND state = 'scheduled' AND skipAutoRecord IS NOT ?1",
                            skip, meeting_id);
  if (!changed) return std::unexpected(changed.error());
  return *changed > 0;
}

Status set_meeting_agent_workspace(database::DbPool& pool, std::string_view meeting_id,
                                   const std::optional<std::string>& workspace) {
  auto done =
      run_update(pool, "Failed to set the workspace", meeting_id,
                 "UPDATE meeting SET agentWorkspaceId = ?1 WHERE id = ?2", workspace, meeting_id);
  if (!done) return std::unexpected(done.error());
  return {};
}

CommandResult db_update_meeting_notes_command(CommandContext& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto notes = call.arg<std::string>("notes");
  if (!notes) return std::unexpected(notes.error());
  auto library = call.library();
  if (!library) return std::unexpected(library.error());
  std::shared_ptr<database::DbPool> pool = *library;
  auto done = run_blocking<std::monostate>(
      call.app(), [pool, id = *id, notes = *notes]() -> Result<std::monostate> {
        if (auto written = update_meeting_notes(*pool, id, notes); !written)
          return std::unexpected(written.error());
        return std::monostate{};
      });
  if (!done) return std::unexpected(done.error());
  return OrderedJson(nullptr);
}

CommandResult db_set_meeting_keep_audio_command(CommandContext& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto keep = call.arg<bool>("keep");
  if (!keep) return std::unexpected(keep.error());
  auto library = call.library();
  if (!library) return std::unexpected(library.error());
  std::shared_ptr<database::DbPool> pool = *library;
  auto changed = run_blocking<bool>(call.app(), [pool, id = *id, keep = *keep] {
    return set_meeting_keep_audio(*pool, id, keep);
  });
  if (!changed) return std::unexpected(changed.error());
  if (*changed)
    database::emit_db_invalidated(call.app(),
                                  {database::DbDomain::Meetings, database::DbDomain::Imports,
                                   database::DbDomain::MeetingChrome});
  return OrderedJson(nullptr);
}

CommandResult db_set_meeting_skip_auto_record_command(CommandContext& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto skip = call.arg<bool>("skip");
  if (!skip) return std::unexpected(skip.error());
  auto library = call.library();
  if (!library) return std::unexpected(library.error());
  std::shared_ptr<database::DbPool> pool = *library;
  auto changed = run_blocking<bool>(call.app(), [pool, id = *id, skip = *skip] {
    return set_meeting_skip_auto_record(*pool, id, skip);
  });
  if (!changed) return std::unexpected(changed.error());
  if (*changed)
    database::emit_db_invalidated(
        call.app(), {database::DbDomain::Upcoming, database::DbDomain::MeetingChrome});
  return OrderedJson(nullptr);
}

CommandResult db_set_meeting_agent_workspace_command(CommandContext& call) {
  auto id = call.arg<std::string>("meetingId");
  if (!id) return std::unexpected(id.error());
  auto workspace = call.optional_arg<std::string>("agentWorkspaceId");
  if (!workspace) return std::unexpected(workspace.error());
  auto state = call.state();
  if (!state) return std::unexpected(state.error());
  auto library = call.library();
  if (!library) return std::unexpected(library.error());
  std::shared_ptr<database::DbPool> pool = *library;
  AppHandle& app = call.app();
  auto done = run_blocking<std::monostate>(
      app, [pool, id = *id, workspace = *workspace]() -> Result<std::monostate> {
        if (auto written = set_meeting_agent_workspace(*pool, id, workspace); !written)
          return std::unexpected(written.error());
        return std::monostate{};
      });
  if (!done) return std::unexpected(done.error());
  if (auto assistant = app.managed<MeetingAssistantHook>())
    assistant->assistant_for_meeting(app, *state, *id, *workspace);
  database::emit_db_invalidated(app,
                                {database::DbDomain::Meetings, database::DbDomain::MeetingChrome,
                                 database::DbDomain::Upcoming});
  return OrderedJson(nullptr);
}

} // namespace vorma::app::meetings
