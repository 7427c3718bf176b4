/*
 * Turns the front end's two summary-choice requests into writes on one meeting's row. Both
 * commands take the same path: read and check the arguments, run the UPDATE on a blocking job
 * through run_update, then call after_summary_choice to release the queue and announce the change.
 * A failure at any step returns before the later ones, so a refused argument never reaches the
 * database and a failed write releases and announces nothing. The plan and the recipe share the
 * summaryProfileId column, so each can overwrite a profile the other stored.
 */
#include "app/meetings/summary_plan_commands.h"

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <variant>

#include <fmt/format.h>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"

namespace vorma::app::meetings {
namespace {

// Runs one UPDATE under the pool's writer and prefixes whichever step fails with the action and
// meeting id. Values bind in argument order, so the first fills ?1. The number of changed rows
// isn't looked at: an id that matches no meeting counts as success. The writer is a local, so it
// is given up on return, before after_summary_choice runs.
template <class... Args>
Status run_update(database::DbPool& pool, std::string_view action, std::string_view meeting_id,
                  std::string_view sql, const Args&... values) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("{} for {}: {}", action, meeting_id, writer.error().message);
  auto stmt = writer->connection().prepare_cached(sql);
  if (!stmt) return fail("{} for {}: {}", action, meeting_id, stmt.error().message);
  if (auto bound = stmt->bind_all(values...); !bound)
    return fail("{} for {}: {}", action, meeting_id, bound.error().message);
  if (auto ran = stmt->run(); !ran)
    return fail("{} for {}: {}", action, meeting_id, ran.error().message);
  return {};
}

// Whatever follows a successful change of a meeting's summary choice, once
// the writer is free again.
void after_summary_choice(AppHandle& app) {
  // The hook is optional; without one the event is still sent. The release comes first, so a
  // window reacting to the event does so after the queue was told.
  if (auto queue = app.managed<SummaryQueueHook>()) queue->refresh_queued_summary_plan(app);
  database::emit_db_invalidated(app,
                                {database::DbDomain::Meetings, database::DbDomain::MeetingChrome,
                                 database::DbDomain::Upcoming});
}

} // namespace

Result<SummaryPlan> summary_plan_from_json(const Json& value) {
  if (!value.is_object())
    return fail("invalid type: {}, expected internally tagged enum SummaryPlan",
                describe_json_value(value));
  auto kind = value.find("kind");
  if (kind == value.end()) return fail("missing field `kind`");
  if (!kind->is_string())
    return fail("invalid type: {}, expected variant identifier", describe_json_value(*kind));
  const auto& name = kind->get_ref<const std::string&>();
  // App and off return before `profileId` is looked at, so a missing or mistyped one is no error
  // for them.
  if (name == "app") return SummaryPlan{SummaryPlan::Kind::App, {}};
  if (name == "off") return SummaryPlan{SummaryPlan::Kind::Off, {}};
  if (name != "model")
    return fail("unknown variant `{}`, expected one of `app`, `off`, `model`", name);
  auto profile = value.find("profileId");
  if (profile == value.end()) return fail("missing field `profileId`");
  if (!profile->is_string())
    return fail("invalid type: {}, expected a string", describe_json_value(*profile));
  return SummaryPlan{SummaryPlan::Kind::Model, profile->get<std::string>()};
}

Status set_meeting_summary_plan(database::DbPool& pool, std::string_view meeting_id,
                                const SummaryPlan& plan) {
  constexpr std::string_view action = "Failed to set automatic summary";
  switch (plan.kind) {
  case SummaryPlan::Kind::App:
    return run_update(pool, action, meeting_id,
                      "UPDATE meeting SET autoSummarize = NULL, summaryProfileId = NULL "
                      "WHERE id = ?1",
                      meeting_id);
  case SummaryPlan::Kind::Off:
    return run_update(pool, action, meeting_id,
                      "UPDATE meeting SET autoSummarize = 0 WHERE id = ?1", meeting_id);
  // The only statement here with two values: the profile is ?1 and the id ?2, and the arguments
  // follow that order.
  case SummaryPlan::Kind::Model:
    return run_update(pool, action, meeting_id,
                      "UPDATE meeting SET autoSummarize = 1, summaryProfileId = ?1 WHERE id = ?2",
                      plan.profile_id, meeting_id);
  }
  // Reached only if `kind` holds a value outside the three enumerators.
  return fail("{} for {}: unknown plan", action, meeting_id);
}

Status set_meeting_summary_recipe(database::DbPool& pool, std::string_view meeting_id,
                                  const std::optional<std::string>& profile_id,
                                  const std::optional<std::string>& prompt_id) {
  return run_update(pool, "Failed to set summary model and prompt", meeting_id,
                    "UPDATE meeting SET summaryProfileId = ?1, summaryPromptId = ?2 WHERE id = ?3",
                    profile_id, prompt_id, meeting_id);
}

CommandResult db_set_meeting_summary_plan_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto raw, call.arg<Json>("plan"));
  auto plan = summary_plan_from_json(raw);
  if (!plan)
    return fail("invalid args `plan` for command `{}`: {}", call.command(), plan.error().message);
  VORMA_ASSIGN_OR_RETURN(auto library, call.library());
  std::shared_ptr<database::DbPool> pool = library;
  // The job owns copies of the id, the plan and the shared pool pointer, so the views and
  // references passed on stay valid while it runs.
  VORMA_TRY(run_blocking(
      call.app(), [pool, id, plan = *plan] { return set_meeting_summary_plan(*pool, id, plan); }));
  after_summary_choice(call.app());
  return OrderedJson(nullptr);
}

CommandResult db_set_meeting_summary_recipe_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto profile, call.optional_arg<std::string>("summaryProfileId"));
  VORMA_ASSIGN_OR_RETURN(auto prompt, call.optional_arg<std::string>("summaryPromptId"));
  VORMA_ASSIGN_OR_RETURN(auto library, call.library());
  std::shared_ptr<database::DbPool> pool = library;
  // An absent id is captured as nullopt and bound as such, which clears its column instead of
  // leaving it alone.
  VORMA_TRY(run_blocking(call.app(), [pool, id, profile, prompt] {
    return set_meeting_summary_recipe(*pool, id, profile, prompt);
  }));
  after_summary_choice(call.app());
  return OrderedJson(nullptr);
}

} // namespace vorma::app::meetings
