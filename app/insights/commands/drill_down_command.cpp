/*
 * Answers a request for the meetings behind a figure: it checks the arguments, runs the query as a
 * blocking job and turns the rows into JSON.
 */
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/command_context.h"
#include "app/frame/blocking.h"
#include "app/insights/commands/insights_commands.h"
#include "app/insights/drill_down.h"

namespace vorma::app::insights {

CommandResult db_insights_meetings_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto range_name, call.arg<std::string>("range"));
  VORMA_ASSIGN_OR_RETURN(auto selection_json, call.arg<Json>("selection"));
  // The parser knows nothing of commands, so its error text is given the argument and command
  // names here.
  auto selection = insights_selection_from_json(selection_json);
  if (!selection)
    return fail("invalid args `selection` for command `{}`: {}", call.command(),
                selection.error().message);
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());

  const InsightsRange range = read_insights_range(range_name);
  // Read before the job is handed over, so a wait for a thread cannot shift the range away from
  // the moment of the request.
  const auto instant = std::chrono::system_clock::now();
  // The job holds its own share of the pool and copies of the rest, so it leans on nothing in this
  // call's frame.
  VORMA_ASSIGN_OR_RETURN(auto rows, run_blocking<std::vector<InsightsMeetingRow>>(
                                        call.app(), [pool, range, selection = *selection,
                                                     instant]() -> Result<std::vector<InsightsMeetingRow>> {
                                          VORMA_ASSIGN_OR_RETURN(auto now, insights_now(instant));
                                          return insights_meetings(*pool, range, selection, now);
                                        }));
  return insights_meetings_json(rows);
}

} // namespace vorma::app::insights
