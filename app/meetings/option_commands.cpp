/*
 * Stores single options of a meeting: its notes, two recording flags and its agent workspace. Each
 * command reads its arguments, gets the library and, as a rule, runs one UPDATE on the blocking
 * pool through `run_update`, then answers null. The flag commands invalidate the front end's
 * caches only if a row really changed, and the notes command sends nothing. The workspace command
 * first looks for an assistant hook and, if there is one, leaves the whole change to it.
 */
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
#include "app/text/limits.h"

namespace vorma::app::meetings {
namespace {

// Runs one UPDATE with `bind` applied on the writer, outside any explicit
// transaction; gives the number of rows changed. Errors are prefixed with
// `action` and the meeting id.
template <class... Args>
Result<std::int64_t> run_update(database::DbPool& pool, std::string_view action,
                                std::string_view meeting_id, std::string_view sql,
                                const Args&... values) {
  // The writer stays locked until this function returns. `stmt` is declared after it and so is
  // destroyed first, while the lock is still held.
  auto writer = pool.lock_writer();
  if (!writer) return fail("{} for {}: {}", action, meeting_id, writer.error().message);
  auto stmt = writer->connection().prepare_cached(sql);
  if (!stmt) return fail("{} for {}: {}", action, meeting_id, stmt.error().message);
  // Values are bound in the order given, the first to ?1. A number used twice in the SQL, such as
  // ?1 in the flag updates, is passed once.
  if (auto bound = stmt->bind_all(values...); !bound)
    return fail("{} for {}: {}", action, meeting_id, bound.error().message);
  auto changed = stmt->run();
  if (!changed) return fail("{} for {}: {}", action, meeting_id, changed.error().message);
  return *changed;
}

} // namespace

// The row count is dropped, so an unknown meeting id is a success that changes nothing.
Status update_meeting_notes(database::DbPool& pool, std::string_view meeting_id,
                            std::string_view notes) {
  VORMA_TRY(run_update(pool, "Failed to update meeting notes", meeting_id,
                       "UPDATE meeting SET humanNotes = ?1 WHERE id = ?2", notes, meeting_id));
  return {};
}

Result<bool> set_meeting_keep_audio(database::DbPool& pool, std::string_view meeting_id,
                                    bool keep) {
  // `IS NOT` treats null as a value: a row whose `keepAudio` is null is written even for false,
  // where `<>` would pass it over. False comes back if the flag already had this value or no
  // meeting has the id.
  VORMA_ASSIGN_OR_RETURN(
      auto changed,
      run_update(pool, "Failed to set keepAudio", meeting_id,
                 "UPDATE meeting SET keepAudio = ?1 WHERE id = ?2 AND keepAudio IS NOT ?1", keep,
                 meeting_id));
  return changed > 0;
}

Result<bool> set_meeting_skip_auto_record(database::DbPool& pool, std::string_view meeting_id,
                                          bool skip) {
  // Only a scheduled meeting can take this flag. For one in any other state the answer is false,
  // not an error, just as for an unchanged flag or an unknown id.
  VORMA_ASSIGN_OR_RETURN(auto changed,
                         run_update(pool, "Failed to set skipAutoRecord", meeting_id,
                                    "UPDATE meeting SET skipAutoRecord = ?1 WHERE id = ?2 "
                                    "AND state = 'scheduled' AND skipAutoRecord IS NOT ?1",
                                    skip, meeting_id));
  return changed > 0;
}

Status set_meeting_agent_workspace(database::DbPool& pool, std::string_view meeting_id,
                                   const std::optional<std::string>& workspace) {
  VORMA_TRY(run_update(pool, "Failed to set the workspace", meeting_id,
                       "UPDATE meeting SET agentWorkspaceId = ?1 WHERE id = ?2", workspace,
                       meeting_id));
  return {};
}

CommandResult db_update_meeting_notes_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto notes, call.arg<std::string>("notes"));
  // Checked before the library is touched, so notes that break the limit are refused without
  // taking the writer.
  VORMA_TRY(text::check_text(text::kMeetingNotes, notes));
  VORMA_ASSIGN_OR_RETURN(auto library, call.library());
  std::shared_ptr<database::DbPool> pool = library;
  // The task runs on another thread, so it owns copies of the id and the notes, and its
  // `shared_ptr` keeps the pool alive. `std::monostate` fills the value type that `run_blocking`
  // is given, as the update itself yields only a status.
  VORMA_TRY(run_blocking<std::monostate>(call.app(), [pool, id, notes]() -> Result<std::monostate> {
    VORMA_TRY(update_meeting_notes(*pool, id, notes));
    return std::monostate{};
  }));
  return OrderedJson(nullptr);
}

CommandResult db_set_meeting_keep_audio_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto keep, call.arg<bool>("keep"));
  VORMA_ASSIGN_OR_RETURN(auto library, call.library());
  std::shared_ptr<database::DbPool> pool = library;
  VORMA_ASSIGN_OR_RETURN(auto changed, run_blocking<bool>(call.app(), [pool, id, keep] {
                           return set_meeting_keep_audio(*pool, id, keep);
                         }));
  // Setting the flag to the value it already has sends nothing, which spares the front end a
  // needless refetch.
  if (changed)
    database::emit_db_invalidated(call.app(),
                                  {database::DbDomain::Meetings, database::DbDomain::Imports,
                                   database::DbDomain::MeetingChrome});
  return OrderedJson(nullptr);
}

CommandResult db_set_meeting_skip_auto_record_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto skip, call.arg<bool>("skip"));
  VORMA_ASSIGN_OR_RETURN(auto library, call.library());
  std::shared_ptr<database::DbPool> pool = library;
  VORMA_ASSIGN_OR_RETURN(auto changed, run_blocking<bool>(call.app(), [pool, id, skip] {
                           return set_meeting_skip_auto_record(*pool, id, skip);
                         }));
  // False also covers a meeting that is no longer scheduled, so the command then answers null
  // without an event.
  if (changed)
    database::emit_db_invalidated(
        call.app(), {database::DbDomain::Upcoming, database::DbDomain::MeetingChrome});
  return OrderedJson(nullptr);
}

CommandResult db_set_meeting_agent_workspace_command(CommandContext& call) {
  // The key is "meetingId" here, while the other three commands read "id".
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto workspace, call.optional_arg<std::string>("agentWorkspaceId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto library, call.library());
  std::shared_ptr<database::DbPool> pool = library;
  AppHandle& app = call.app();
  // With a hook present this command neither writes the workspace nor emits anything itself. A
  // failure of the hook becomes the command's failure; there is no fallback to the plain update
  // below.
  if (auto assistant = app.managed<MeetingAssistantHook>()) {
    VORMA_TRY(assistant->reselect_assistant(app, state, id, workspace));
    return OrderedJson(nullptr);
  }
  VORMA_TRY(run_blocking<std::monostate>(app, [pool, id, workspace]() -> Result<std::monostate> {
    VORMA_TRY(set_meeting_agent_workspace(*pool, id, workspace));
    return std::monostate{};
  }));
  // Sent after every successful update, even if no row matched, because
  // `set_meeting_agent_workspace` does not report the number of rows.
  database::emit_db_invalidated(app,
                                {database::DbDomain::Meetings, database::DbDomain::MeetingChrome,
                                 database::DbDomain::Upcoming});
  return OrderedJson(nullptr);
}

} // namespace vorma::app::meetings
