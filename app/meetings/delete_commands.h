// The front end's `db_delete_meeting`: removes a meeting's files and row,
// lets go of what other services keep in memory for it, and tells the windows.
// A meeting being recorded, starting or parked waiting to start is refused.
//
//   {"db_delete_meeting", 3, Async, &db_delete_meeting_command},
//
// What other services keep per meeting is reached through small interfaces
// found on the application handle; each has a null form that does nothing:
//
//   app.manage<database::MeetingRosterHook>(roster);   // by the transcript store
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command_result.h"

namespace vorma::app {
class AppHandle;
class CommandContext;
} // namespace vorma::app

namespace vorma::app::session {
class SessionRegistry;
}

namespace vorma::app::meetings {

// The live meeting roster: drops it when it belongs to the meeting.
class MeetingRosterHook {
public:
  virtual ~MeetingRosterHook() = default;
  virtual void forget_meeting_roster(std::string_view meeting_id) = 0;
};

// The speaker-suggestion cache of lines from other devices: removes the
// meeting's entries from both its maps, under its mutex.
class RowMaybeCacheHook {
public:
  virtual ~RowMaybeCacheHook() = default;
  virtual void forget_meeting(std::string_view meeting_id) = 0;
};

// The calendar-link undo map: drops the meeting's pending undo.
class UnlinkStashHook {
public:
  virtual ~UnlinkStashHook() = default;
  virtual void drop_unlink_stash(std::string_view meeting_id) = 0;
};

// Drops the meeting's pending calendar-link undo through the registered hook
// (a deleted, discarded, merged or split meeting's undo no longer applies).
void drop_unlink_stash(AppHandle& app, std::string_view meeting_id);

// Why the meeting may not be deleted now: it is live, being started, or
// parked waiting to start. Nothing when it may.
std::optional<std::string> delete_refusal(session::SessionRegistry& registry,
                                          std::string_view meeting_id);

// `id`: the meeting. Answers null. Failures: the refusal, the operations'
// texts unchanged, "Task join error: {}".
CommandResult db_delete_meeting_command(CommandContext& call);

} // namespace vorma::app::meetings
