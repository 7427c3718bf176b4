/*
 * Renames a meeting and reads the history of its series, each through a blocking job that shares
 * ownership of the pool. A rename passes its text checks before any state or database is fetched,
 * and only a rename that yields a previous title goes on to the export refresh.
 */
#include "app/meetings/title_commands.h"

#include <exception>
#include <functional>
#include <future>
#include <memory>

#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_series.h"
#include "app/meetings/meeting_titles.h"
#include "app/text/limits.h"

namespace vorma::app::meetings {
CommandResult db_update_meeting_title_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto title, call.arg<std::string>("title"));
  // Runs before the blank check, so a title of a single NUL is reported for the NUL and not as
  // empty.
  VORMA_TRY(text::check_text(text::kMeetingTitle, title));
  // A title that shows nothing would leave the meeting with no name to find it
  // by; the page never sends one (a blank edit commits nothing).
  if (text::is_blank(title)) return fail("The title is empty.");
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto library, call.library());
  std::shared_ptr<database::DbPool> pool = library;
  AppHandle& app = call.app();
  VORMA_ASSIGN_OR_RETURN(auto previous,
                         run_blocking<std::optional<PreviousTitle>>(app, [pool, id, title] {
                           return update_meeting_title(*pool, id, title, TitleKind::Human);
                         }));
  // For a meeting that doesn't exist the update yields no previous title: nothing is refreshed,
  // yet the command still answers null.
  if (previous) refresh_exports_after_rename(app, state, id, title, *previous);
  return OrderedJson(nullptr);
}

CommandResult db_fetch_series_history_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto library, call.library());
  std::shared_ptr<database::DbPool> pool = library;
  VORMA_ASSIGN_OR_RETURN(auto history, run_blocking<SeriesHistory>(call.app(), [pool, id] {
                           return fetch_series_history(*pool, id);
                         }));
  OrderedJson json;
  to_json(json, history);
  return json;
}

} // namespace vorma::app::meetings
