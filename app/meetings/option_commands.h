// The front end's meeting option commands: the user's notes, the keep-audio
// flag, leaving a scheduled meeting out of automatic recording, and which
// assistant workspace serves a meeting. Each is one statement on the writer;
// the windows are told only where the change shows in lists.
//
//   {"db_set_meeting_keep_audio", ..., Async, &db_set_meeting_keep_audio_command},
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command_result.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
class CommandContext;
struct AppState;
} // namespace vorma::app

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::meetings {

// Sets `humanNotes` exactly as given (an empty text stays empty, never NULL).
// Error: "Failed to update meeting notes for {id}: {error}". Blocking.
Status update_meeting_notes(database::DbPool& pool, std::string_view meeting_id,
                            std::string_view notes);

// Sets `keepAudio` where it differs; gives whether a row changed.
// Error: "Failed to set keepAudio for {id}: {error}". Blocking.
Result<bool> set_meeting_keep_audio(database::DbPool& pool, std::string_view meeting_id, bool keep);

// Sets `skipAutoRecord` of a 'scheduled' meeting where it differs; gives
// whether a row changed. Error: "Failed to set skipAutoRecord for {id}: {error}".
Result<bool> set_meeting_skip_auto_record(database::DbPool& pool, std::string_view meeting_id,
                                          bool skip);

// Sets `agentWorkspaceId` as given (NULL for none: the active workspace;
// "none": no assistant). Not looked up in the settings.
// Error: "Failed to set the workspace for {id}: {error}". Blocking.
Status set_meeting_agent_workspace(database::DbPool& pool, std::string_view meeting_id,
                                   const std::optional<std::string>& workspace);

// The assistant's answer to a meeting's new workspace choice. Registered on
// the application handle by the assistant; while none is registered the
// choice is only stored.
class MeetingAssistantHook {
public:
  virtual ~MeetingAssistantHook() = default;
  // Re-resolves which assistant serves the meeting and refreshes the
  // assistant windows where that changed. Never fails.
  virtual void assistant_for_meeting(AppHandle& app, std::shared_ptr<AppState> state,
                                     std::string meeting_id,
                                     std::optional<std::string> workspace) = 0;
  // Stores the choice on the row, applies it as above and sends
  // `db:invalidated` (meetings, meetingChrome, upcoming); the row's error
  // ("Failed to set the workspace for {id}: {error}") is returned unchanged.
  virtual Status reselect_assistant(AppHandle& app, std::shared_ptr<AppState> state,
                                    std::string meeting_id,
                                    std::optional<std::string> workspace) = 0;
  // After `second_id` was merged into `first_id`: an assistant switched off
  // for the first stays off for both. Never fails.
  virtual void merge_keeps_assistant_off(AppHandle& app, std::shared_ptr<AppState> state,
                                         std::string first_id, std::string second_id) = 0;
};

// `id`, `notes`: answers null; no event.
CommandResult db_update_meeting_notes_command(CommandContext& call);

// `id`, `keep` (boolean): answers null; on a change sends `db:invalidated`
// with meetings, imports, meetingChrome.
CommandResult db_set_meeting_keep_audio_command(CommandContext& call);

// `id`, `skip` (boolean): answers null; on a change sends `db:invalidated`
// with upcoming, meetingChrome.
CommandResult db_set_meeting_skip_auto_record_command(CommandContext& call);

// `meetingId`, `agentWorkspaceId` (string or null): answers null; the
// assistant's `reselect_assistant` stores and applies the choice. Without an
// assistant the row is stored and `db:invalidated` goes with meetings,
// meetingChrome, upcoming, whether or not a row matched.
CommandResult db_set_meeting_agent_workspace_command(CommandContext& call);

} // namespace vorma::app::meetings
