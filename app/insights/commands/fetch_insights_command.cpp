#include <chrono>
#include <memory>
#include <string>

#include "app/commands/command_context.h"
#include "app/database/neighbours.h"
#include "app/frame/blocking.h"
#include "app/insights/commands/insights_commands.h"
#include "app/insights/snapshot/insights_snapshot.h"
#include "app/insights/snapshot/snapshot_json.h"

namespace vorma::app::insights {

CommandResult db_fetch_insights_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto range_name, call.arg<std::string>("range"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());

  const InsightsRange range = read_insights_range(range_name);
  const auto instant = std::chrono::system_clock::now();
  VORMA_ASSIGN_OR_RETURN(auto snapshot,
                         run_blocking<InsightsSnapshot>(
                             call.app(), [pool, range, instant]() -> Result<InsightsSnapshot> {
                               VORMA_ASSIGN_OR_RETURN(auto now, insights_now(instant));
                               return insights_snapshot(*pool, range, now);
                             }));
  // The snapshot refreshed only the newest queued meetings; the worker goes
  // on with the rest at once rather than at its next round.
  if (snapshot.counting > 0) database::neighbours_of(call.app()).insights->wake();
  return insights_snapshot_json(snapshot);
}

} // namespace vorma::app::insights
