/*
 * Gathers the record prompt's answer from the viewed meeting id, the settings and the database.
 * The command checks that the state and the library are available, then does the reads in a pool
 * job that shares ownership of the state, so the database stays alive while the job runs.
 */
#include "app/engine/commands/preflight_command.h"

#include <memory>
#include <optional>
#include <string>

#include "app/engine/persistence/prompt_candidates.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/meetings/meeting.h"
#include "app/meetings/meeting_reads.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/clock.h"

namespace vorma::app::engine {
namespace {

OrderedJson preflight(const AppState& state) {
  const double now = now_seconds();
  // Without a settings store the default settings apply, so the prompt still gets an answer.
  const auto settings =
      state.settings ? state.settings->snapshot() : std::make_shared<const settings::Settings>();
  const auto viewed_id = viewed_meeting_id(state);

  OrderedJson viewed = nullptr;
  if (viewed_id) {
    // A failed read counts as no viewed meeting, like any state but 'scheduled'.
    auto row = meetings::fetch_meeting(*state.db, *viewed_id);
    if (row && *row && (*row)->state == "scheduled") viewed = **row;
  }
  OrderedJson candidates = OrderedJson::array();
  // The filter goes by id and not by the row read above, so a viewed meeting whose read failed
  // appears in neither member.
  for (const auto& row : prompt_candidates(*state.db, now, *settings))
    if (!viewed_id || row.id != *viewed_id) candidates.push_back(row);

  OrderedJson answer = OrderedJson::object();
  answer["viewed"] = std::move(viewed);
  answer["candidates"] = std::move(candidates);
  return answer;
}

} // namespace

CommandResult engine_record_preflight_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  VORMA_TRY(call.library());
  return run_blocking<OrderedJson>(call.app(),
                                   [state]() -> Result<OrderedJson> { return preflight(*state); });
}

} // namespace vorma::app::engine
