/*
 * Turns the post-meeting actions in the settings into running tasks and reports the ones that
 * fail. Starting takes a settings snapshot, drops actions that are disabled, unconfigured or
 * unresolvable, and wraps each of the rest in a shared ActionRun that is queued on the runtime.
 * Each run goes through run_action_task, which calls the dispatcher once and turns a failure into
 * a log line and an event. The three public entry points differ only in what they do with the
 * started runs: hand back futures, let go, or help run them and wait.
 */
#include "app/export/actions/runner.h"

#include <atomic>
#include <exception>
#include <utility>
#include <variant>

#include "app/database/invalidation.h"
#include "app/export/actions/discord_action.h"
#include "app/export/actions/folder_action.h"
#include "app/export/actions/slack_action.h"
#include "app/export/actions/webhook_action.h"
#include "app/frame/runtime.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/webhook/webhook_urls.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::exports {
namespace {

constexpr std::string_view kTarget = "vorma_app::export::lifecycle";

// Merges several lambdas into one overload set for std::visit. A variant alternative that no
// lambda accepts is a compile error, so a new destination kind has to be handled in each visit
// below.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// One started action: run by its runtime task, or by a waiter that finds it
// not yet started, whichever comes first. A waiter on a runtime worker that
// ran nothing itself could otherwise wait forever for a task queued behind it.
class ActionRun {
public:
  ActionRun(AppHandle& app, std::shared_ptr<database::DbPool> pool, std::string meeting_id,
            ResolvedAction action)
      : app_(app), pool_(std::move(pool)), meeting_id_(std::move(meeting_id)),
        action_(std::move(action)), done_(ended_.get_future().share()) {}

  // The exchange lets exactly one caller through: the first sees false and runs the action, later
  // ones see true and return at once. Returning does not mean that the action has ended, so a
  // caller that needs the end must wait on done().
  void run_once() {
    if (taken_.exchange(true)) return;
    try {
      run_action_task(app_, pool_, meeting_id_, action_);
      ended_.set_value();
    } catch (...) {
      // The exception is kept in the future, so it does not escape into the runtime worker or the
      // waiting thread. wait() ignores it; get() would rethrow it.
      ended_.set_exception(std::current_exception());
    }
  }

  const ActionTask& done() const { return done_; }

private:
  // Held by reference, so the handle must outlive the run, including one that is still queued.
  AppHandle& app_;
  const std::shared_ptr<database::DbPool> pool_;
  const std::string meeting_id_;
  const ResolvedAction action_;
  std::atomic<bool> taken_{false};
  // Must stay declared before `done_`: members are initialised in declaration order, and `done_`
  // takes its future from this promise.
  std::promise<void> ended_;
  const ActionTask done_;
};

std::vector<std::shared_ptr<ActionRun>> start_action_runs(AppHandle& app,
                                                          std::shared_ptr<database::DbPool> pool,
                                                          const settings::SettingsStore& settings,
                                                          std::string_view meeting_id) {
  // One snapshot: later changes to the settings do not reach these tasks.
  const std::shared_ptr<const settings::Settings> snapshot = settings.snapshot();
  const webhook::DeliveryOptions& options = webhook::delivery_options(app);
  std::vector<std::shared_ptr<ActionRun>> runs;
  for (const settings::PostMeetingAction& action : snapshot->post_meeting_actions) {
    if (!action.enabled || !action_is_configured(action, options)) continue;
    std::optional<ResolvedAction> resolved = resolve_action(*snapshot, action);
    // An action that cannot be resolved is skipped without a log line or an event.
    if (!resolved) continue;
    runs.push_back(
        std::make_shared<ActionRun>(app, pool, std::string(meeting_id), std::move(*resolved)));
  }
  // Each task shares ownership of its run, so the run stays alive when the caller drops the
  // returned list. All runs are built before the first is queued.
  for (const auto& run : runs)
    app.runtime().spawn([run] { run->run_once(); });
  return runs;
}

} // namespace

bool action_is_configured(const settings::PostMeetingAction& action,
                          const webhook::DeliveryOptions& options) {
  // An unknown payload format rules the action out whatever its destination. A JSON payload for a
  // folder is not caught here; it passes and fails later in run_folder_action.
  if (std::holds_alternative<settings::RawJsonValue>(action.payload)) return false;
  return std::visit(
      Overloaded{
          [](const settings::FolderDestination& folder) { return folder.directory.has_value(); },
          [](const settings::WebhookDestination& hook) { return hook.url.has_value(); },
          [&](const settings::DiscordDestination& discord) {
            // The presence test comes first because the host check dereferences the URL.
            return discord.url &&
                   webhook::is_discord_webhook_url(*discord.url, options.discord_hosts);
          },
          [&](const settings::SlackDestination& slack) {
            return slack.url && webhook::is_slack_webhook_url(*slack.url, options.slack_hosts);
          },
          [](const settings::RawJsonValue&) { return false; },
      },
      action.destination);
}

ActionResult run_action(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                        std::string_view meeting_id, const ResolvedAction& action) {
  return std::visit(
      Overloaded{
          [&](const settings::FolderDestination&) -> ActionResult {
            // The folder action returns a plain Status, so its error text is wrapped with an
            // attempt count of 0; the other branches already return an ActionResult.
            Status written = run_folder_action(app, pool, meeting_id, action);
            if (!written) return std::unexpected(ActionFailure{written.error().message, 0});
            return {};
          },
          [&](const settings::WebhookDestination&) {
            return run_webhook_action(app, pool, meeting_id, action);
          },
          [&](const settings::SlackDestination&) {
            return run_slack_action(app, pool, meeting_id, action);
          },
          [&](const settings::DiscordDestination&) {
            return run_discord_action(app, pool, meeting_id, action);
          },
          // `resolve_action` never makes one of these; kept for completeness.
          [](const settings::RawJsonValue&) -> ActionResult {
            return std::unexpected(ActionFailure{"this action isn't supported by this version", 0});
          },
      },
      action.destination);
}

void run_action_task(AppHandle& app, std::shared_ptr<database::DbPool> pool, std::string meeting_id,
                     const ResolvedAction& action) {
  // Run once: retries happen inside each delivery, never around the action.
  ActionResult done = run_action(app, std::move(pool), meeting_id, action);
  if (done) return;
  const ActionFailure& failure = done.error();
  log::error(kTarget, "[action] \"{}\" failed for meeting {}: {}", action.name, meeting_id,
             failure.message);
  OrderedJson payload;
  payload["meetingId"] = meeting_id;
  payload["actionId"] = action.id;
  payload["actionName"] = action.name;
  payload["error"] = failure.message;
  payload["attempts"] = failure.attempts;
  // The failure itself is already in the log, so an event that cannot be sent only adds a warning.
  if (Status sent = database::emit_to_windows(app, "actions:failed", payload); !sent)
    log::warn(kTarget, "[action] Failed to send actions:failed: {}", sent.error().message);
}

std::vector<ActionTask> spawn_post_meeting_actions(AppHandle& app,
                                                   std::shared_ptr<database::DbPool> pool,
                                                   const settings::SettingsStore& settings,
                                                   std::string_view meeting_id) {
  // The futures follow the settings order, but skipped actions leave no gap: with the first of
  // three disabled, index 0 belongs to the second. The runs are not kept here, so if the runtime
  // drops a queued task, its promise is destroyed and the future becomes ready with a
  // broken-promise error.
  std::vector<ActionTask> tasks;
  for (const auto& run : start_action_runs(app, std::move(pool), settings, meeting_id))
    tasks.push_back(run->done());
  return tasks;
}

void start_post_meeting_actions(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                                const settings::SettingsStore& settings,
                                std::string_view meeting_id) {
  (void)start_action_runs(app, std::move(pool), settings, meeting_id);
}

void run_post_meeting_actions(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                              const settings::SettingsStore& settings,
                              std::string_view meeting_id) {
  // Runs that no worker has taken are executed here one after another, in list order. If two
  // actions are queued behind a caller on the only worker, both run in this loop, and their queued
  // tasks later find them taken and return.
  for (const auto& run : start_action_runs(app, std::move(pool), settings, meeting_id)) {
    run->run_once(); // a no-op when a worker has started it
    // A task that threw or was dropped unrun counts as ended.
    run->done().wait();
  }
}

} // namespace vorma::app::exports
