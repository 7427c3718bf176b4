// The post-meeting action runner: picks the enabled, configured actions of a
// finished meeting, runs each as its own task through one dispatcher, and
// reports a failed one to the log and to the windows (`actions:failed`).
//
//   start_post_meeting_actions(app, state->db, *state->settings, meeting_id);
//   auto done = run_action(app, pool, meeting_id, *resolved);   // one action, on demand
#pragma once

#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/export/actions/action_failure.h"
#include "app/export/document.h"
#include "app/frame/app_handle.h"
#include "app/settings/settings_export.h"
#include "app/webhook/sender.h"

namespace vorma::app::database {
class DbPool;
}
namespace vorma::app::settings {
class SettingsStore;
}

namespace vorma::app::exports {

// Whether the action can run as configured: a known kind and format, and its
// target set (Slack and Discord addresses must pass their host checks).
bool action_is_configured(const settings::PostMeetingAction& action,
                          const webhook::DeliveryOptions& options);

// The dispatcher: the action's branch by destination kind.
ActionResult run_action(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                        std::string_view meeting_id, const ResolvedAction& action);

// One action task: `run_action` once; a failure is logged and sent as
// `actions:failed` {"meetingId","actionId","actionName","error","attempts"}.
void run_action_task(AppHandle& app, std::shared_ptr<database::DbPool> pool, std::string meeting_id,
                     const ResolvedAction& action);

// A started action task; ready when the task has ended.
using ActionTask = std::shared_future<void>;

// Starts one task per enabled, configured, resolvable action, in list order.
std::vector<ActionTask> spawn_post_meeting_actions(AppHandle& app,
                                                   std::shared_ptr<database::DbPool> pool,
                                                   const settings::SettingsStore& settings,
                                                   std::string_view meeting_id);
// Starts them and lets them run on.
void start_post_meeting_actions(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                                const settings::SettingsStore& settings,
                                std::string_view meeting_id);
// Starts them and waits until every one has ended; an action no worker has
// taken up yet runs on the caller's thread, so a caller on a runtime worker
// cannot wait for tasks queued behind itself. Never fails.
void run_post_meeting_actions(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                              const settings::SettingsStore& settings, std::string_view meeting_id);

} // namespace vorma::app::exports
