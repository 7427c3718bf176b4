/*
 * Clears and rebuilds the insight rows in a blocking job, then tells the windows which data has
 * changed.
 */
#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/insights/commands/insights_commands.h"
#include "app/insights/maintenance.h"
#include "vorma-core/log.h"

namespace vorma::app::insights {
namespace {
constexpr std::string_view kTarget = "vorma_app::insights";
} // namespace

CommandResult db_reset_insights_data_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  AppHandle& app = call.app();
  // A failure is logged inside the job and then returned, so the macro leaves before the event
  // below is sent; windows hear only of a reset that succeeded.
  VORMA_TRY(run_blocking(app, [pool = state->db]() -> Status {
    auto reset = reset_insights(*pool);
    if (!reset) log::warn(kTarget, "Insights reset failed: {}", reset.error().message);
    return reset;
  }));
  // The meetings domain wakes the worker, which recomputes what was queued.
  database::emit_db_invalidated(app, {database::DbDomain::Insights, database::DbDomain::Meetings});
  return OrderedJson(nullptr);
}

} // namespace vorma::app::insights
