#include "app/export/batch.h"

#include <algorithm>
#include <memory>
#include <variant>
#include <vector>

#include "app/database/invalidation.h"
#include "app/export/actions/folder_action.h"
#include "app/export/document.h"
#include "app/export/subfolder.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/ascii.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::exports {
namespace {

constexpr std::string_view kTarget = "vorma_app::export::batch";

// The action, checked as a folder action that can write documents. Nothing
// is read or written before this has passed.
Result<ResolvedAction> backfill_action(const settings::Settings& settings,
                                       std::string_view action_id) {
  const auto& actions = settings.post_meeting_actions;
  const auto found = std::find_if(actions.begin(), actions.end(),
                                  [&](const auto& action) { return action.id == action_id; });
  if (found == actions.end()) return fail("no post-meeting action with id {}", action_id);
  std::optional<ResolvedAction> resolved = resolve_action(settings, *found);
  if (!resolved) return fail("this action isn't supported by this version");
  const auto* folder = std::get_if<settings::FolderDestination>(&resolved->destination);
  if (folder == nullptr) return fail("only folder actions can be backfilled");
  if (std::holds_alternative<settings::JsonPayload>(resolved->payload))
    return fail("a JSON payload can't be written to a folder");
  if (folder->subfolder_template && !trim_ascii_space(*folder->subfolder_template).empty())
    if (std::optional<std::string> problem = validate_subfolder_rule(*folder->subfolder_template))
      return fail(*problem);
  return std::move(*resolved);
}

} // namespace

void emit_batch_progress(AppHandle& app, const BatchProgress& progress) {
  OrderedJson payload;
  payload["actionId"] = progress.action_id;
  payload["completed"] = progress.completed;
  payload["total"] = progress.total;
  payload["lastMeetingId"] = optional_json(progress.last_meeting_id);
  (void)database::emit_to_windows(app, "export:batch-progress", payload);
}

CommandResult export_batch_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::string action_id, call.arg<std::string>("actionId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  if (!state->settings) return fail("Settings are not loaded");
  const std::shared_ptr<const settings::Settings> snapshot = state->settings->snapshot();
  VORMA_ASSIGN_OR_RETURN(ResolvedAction action, backfill_action(*snapshot, action_id));

  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();
  VORMA_ASSIGN_OR_RETURN(std::vector<meetings::Meeting> loaded,
                         run_blocking<std::vector<meetings::Meeting>>(app, [pool] {
                           return meetings::fetch_by_content_kind(*pool, "meeting");
                         }));
  std::vector<std::string> ended;
  for (const meetings::Meeting& meeting : loaded)
    if (meeting.state == "ended") ended.push_back(meeting.id);

  BatchProgress progress{action_id, 0, static_cast<std::uint32_t>(ended.size()), std::nullopt};
  std::uint32_t exported = 0;
  if (progress.total > 0) emit_batch_progress(app, progress);
  // One after another, so that the events follow the list's order.
  for (const std::string& meeting_id : ended) {
    ++progress.completed;
    progress.last_meeting_id = meeting_id;
    if (Status done = run_folder_action(app, pool, meeting_id, action); done)
      ++exported;
    else
      log::error(kTarget, "[batch-export] Failed to export meeting {}: {}", meeting_id,
                 done.error().message);
    emit_batch_progress(app, progress);
  }

  OrderedJson result;
  result["exported"] = exported;
  result["total"] = progress.total;
  return result;
}

} // namespace vorma::app::exports
