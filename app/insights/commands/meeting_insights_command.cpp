/*
 * Answers with one meeting's figures, read in a blocking job, and keeps a failed read apart from a
 * meeting that has none.
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/commands/command_context.h"
#include "app/frame/blocking.h"
#include "app/insights/commands/insights_commands.h"
#include "app/insights/meeting_insights.h"

namespace vorma::app::insights {

CommandResult db_fetch_meeting_insights_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto figures, run_blocking<std::optional<MeetingInsights>>(
                                           call.app(), [pool, id = std::move(meeting_id)] {
                                             return meeting_insights(*pool, id);
                                           }));
  // A failed read has already returned above, so an empty optional means success without figures
  // and is answered as null, not as an error.
  if (!figures) return OrderedJson(nullptr);
  return meeting_insights_json(*figures);
}

} // namespace vorma::app::insights
