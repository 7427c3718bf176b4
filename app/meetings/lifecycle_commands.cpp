/*
 * Creates a hand-scheduled meeting from the front end's arguments. The arguments are read and
 * checked before the library is asked for, the insert goes through run_blocking, and the windows
 * are told only once it has succeeded. A failure at any of these steps returns early and announces
 * nothing.
 */
#include "app/meetings/lifecycle_commands.h"

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_times.h"
#include "app/meetings/meetings_lifecycle.h"
#include "app/text/limits.h"
#include "vorma-core/ids.h"

namespace vorma::app::meetings {
CommandResult db_create_manual_meeting_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto title, call.arg<std::string>("title"));
  VORMA_ASSIGN_OR_RETURN(auto started_at, call.arg<double>("startedAt"));
  VORMA_ASSIGN_OR_RETURN(auto duration, call.optional_arg<double>("durationMinutes"));
  VORMA_ASSIGN_OR_RETURN(auto notes, call.optional_arg<std::string>("notes"));
  VORMA_ASSIGN_OR_RETURN(auto url, call.optional_arg<std::string>("meetingUrl"));
  VORMA_TRY(text::check_text(text::kMeetingTitle, title));
  VORMA_TRY(text::check_text(text::kMeetingNotes, notes));
  VORMA_TRY(check_start_time(started_at));
  // Checked together with the start, because the end they add up to must be in range too.
  if (duration) VORMA_TRY(check_duration_minutes(started_at, *duration));
  VORMA_ASSIGN_OR_RETURN(auto library, call.library());
  // The work below captures its own copy of this pointer and takes over the strings, so it refers
  // to none of this function's locals.
  std::shared_ptr<database::DbPool> pool = library;
  AppHandle& app = call.app();
  VORMA_ASSIGN_OR_RETURN(
      auto created,
      run_blocking<Meeting>(app, [pool, id = new_uuid_v4(), title = std::move(title), started_at,
                                  duration, notes = std::move(notes), url = std::move(url)] {
        return create_manual_meeting(*pool, id, title, started_at, duration, notes, url);
      }));
  database::emit_db_invalidated(app, {database::DbDomain::Upcoming});
  OrderedJson answer;
  to_json(answer, created);
  return answer;
}

} // namespace vorma::app::meetings
