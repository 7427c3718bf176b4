// A meeting's own summary choice, overriding the application's settings: the
// plan (automatic summary or not, and with which language-model profile) and
// the recipe (which profile and prompt write it). The front end's two
// commands store them in the meeting row and release the meetings the
// summary queue holds back.
//
//   auto plan = summary_plan_from_json(Json{{"kind", "model"}, {"profileId", "p"}});
//   if (plan) set_meeting_summary_plan(pool, id, *plan);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command_result.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
class CommandContext;
} // namespace vorma::app

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::meetings {

struct SummaryPlan {
  enum class Kind : std::uint8_t {
    App,   // follow the application's settings
    Off,   // no automatic summary
    Model, // automatic summary with `profile_id`
  };
  Kind kind = Kind::App;
  std::string profile_id; // Model only; stored as given, not looked up

  bool operator==(const SummaryPlan&) const = default;
};

// Reads the front end's plan object, tagged by `kind` ("app", "off",
// "model"; a model plan needs a string `profileId`). Other keys are ignored.
// Errors are the decoder's message, such as "missing field `kind`".
Result<SummaryPlan> summary_plan_from_json(const Json& value);

// app: autoSummarize and summaryProfileId NULL; off: autoSummarize 0 (the
// profile stays); model: autoSummarize 1 and the plan's profile.
// Error: "Failed to set automatic summary for {id}: {error}". Blocking.
Status set_meeting_summary_plan(database::DbPool& pool, std::string_view meeting_id,
                                const SummaryPlan& plan);

// Sets summaryProfileId and summaryPromptId; none writes NULL.
// Error: "Failed to set summary model and prompt for {id}: {error}". Blocking.
Status set_meeting_summary_recipe(database::DbPool& pool, std::string_view meeting_id,
                                  const std::optional<std::string>& profile_id,
                                  const std::optional<std::string>& prompt_id);

// The summary queue's release of the meetings it holds back from
// summarising, after a meeting's summary choice changed. Returns at once and
// never fails. Registered on the application handle by the summary service;
// while none is registered nothing happens.
class SummaryQueueHook {
public:
  virtual ~SummaryQueueHook() = default;
  virtual void refresh_queued_summary_plan(AppHandle& app) = 0;
};

// `meetingId`, `plan`: answers null, then releases held meetings and sends
// `db:invalidated` with meetings, meetingChrome, upcoming.
CommandResult db_set_meeting_summary_plan_command(CommandContext& call);

// `meetingId`, `summaryProfileId` and `summaryPromptId` (string or null): as
// the plan command.
CommandResult db_set_meeting_summary_recipe_command(CommandContext& call);

} // namespace vorma::app::meetings
