/*
 * Checks the action runner at each of its levels: the test for being configured, the dispatcher,
 * the single task with its failure report, and the entry points that start a whole list. The lower
 * levels get hand-built resolved actions, while the list tests store actions in the settings and
 * let the runner pick them. Results are read from captured logs, from the events sent to the fake
 * shell and from the export folders. Waits on tasks have a time limit, so a task that never ends
 * shows up as a failed assertion and not as a hang.
 */
#include "app/export/actions/runner.h"

#include <chrono>
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "app/export/actions/testing/actions_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::exports {
namespace {

using testing::folder_action;
using testing::webhook_action;

constexpr std::string_view kMeeting = "5d0c1a2b-3e4f-4a5b-8c6d-7e8f9a0b1c2d";

// Builds the resolved form directly, bypassing settings and the configured check. Passing nullopt
// gives an action that is bound to fail with "no folder configured", a cheap failure that needs no
// meeting.
ResolvedAction resolved_folder(std::optional<std::string> directory) {
  ResolvedAction action;
  action.id = "f1";
  action.name = "Notes folder";
  settings::FolderDestination folder;
  folder.directory = std::move(directory);
  action.destination = folder;
  action.payload = settings::DocumentTemplate{"t", "T", "# {title:raw}\n"};
  action.filename_rule = "{date}-{time}-{title}";
  return action;
}

// Each case takes a valid folder action and swaps one part, so the changed part alone decides. An
// empty directory string counts as configured because only the presence of a value is tested.
TEST(PostMeetingActionConfigured, TargetAndKnownKindsDecide) {
  const webhook::DeliveryOptions options;
  settings::PostMeetingAction unknown_kind = folder_action("r", "/tmp");
  unknown_kind.destination = settings::RawJsonValue{R"({"kind":"email"})"};
  settings::PostMeetingAction unknown_format = folder_action("p", "/tmp");
  unknown_format.payload = settings::RawJsonValue{R"({"format":"pdf"})"};
  settings::PostMeetingAction slack_elsewhere = folder_action("s", std::nullopt);
  // The path looks like a Slack hook, so it is the host that must cause the refusal.
  slack_elsewhere.destination = settings::SlackDestination{"https://example.com/services/T/B/x"};
  settings::PostMeetingAction discord_elsewhere = folder_action("d", std::nullopt);
  discord_elsewhere.destination =
      settings::DiscordDestination{"https://example.com/api/webhooks/1/x"};
  settings::PostMeetingAction slack_without_url = folder_action("s2", std::nullopt);
  slack_without_url.destination = settings::SlackDestination{};

  const struct {
    const char* label;
    settings::PostMeetingAction action;
    bool configured;
  } cases[] = {
      {"folder with a directory", folder_action("a", "/tmp/notes"), true},
      {"folder with an empty directory", folder_action("a", ""), true},
      {"folder without a directory", folder_action("a", std::nullopt), false},
      {"web hook with a URL", webhook_action("w", "http://127.0.0.1:9/hook"), true},
      {"web hook without a URL", webhook_action("w", std::nullopt), false},
      {"unknown destination kind", unknown_kind, false},
      {"unknown payload format", unknown_format, false},
      {"Slack URL of another host", slack_elsewhere, false},
      {"Discord URL of another host", discord_elsewhere, false},
      {"Slack without a URL", slack_without_url, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(action_is_configured(c.action, options), c.configured) << c.label;
}

// The counterpart of the refused addresses above: with default delivery options, the services' own
// hosts pass the check.
TEST(PostMeetingActionConfigured, SlackAndDiscordHooksOnTheirHostsAreConfigured) {
  const webhook::DeliveryOptions options;
  settings::PostMeetingAction slack = folder_action("s", std::nullopt);
  slack.destination = settings::SlackDestination{"https://hooks.slack.com/services/T0/B0/abc"};
  settings::PostMeetingAction discord = folder_action("d", std::nullopt);
  discord.destination = settings::DiscordDestination{"https://discord.com/api/webhooks/1/abc"};
  EXPECT_TRUE(action_is_configured(slack, options));
  EXPECT_TRUE(action_is_configured(discord, options));
}

class PostMeetingRunner : public testing::ActionsTest {};

// Calling run_action directly skips action_is_configured, so these errors come from the actions
// themselves. No meeting is added, and yet the message is about the target, which shows that the
// target is checked before the meeting is looked up.
TEST_F(PostMeetingRunner, ActionsWithoutATargetFailBeforeAnyDelivery) {
  ResolvedAction hook = resolved_folder(std::nullopt);
  hook.destination = settings::WebhookDestination{};
  ResolvedAction json_folder = resolved_folder(export_dir().string());
  json_folder.payload = settings::JsonPayload{};
  const struct {
    const char* label;
    ResolvedAction action;
    std::string message;
  } cases[] = {
      {"web hook", hook, "no webhook URL configured"},
      {"folder", resolved_folder(std::nullopt), "no folder configured"},
      {"folder with JSON", json_folder, "a JSON payload can't be written to a folder"},
  };
  for (const auto& c : cases) {
    const ActionResult done = run_action(app_, pool_, kMeeting, c.action);
    ASSERT_FALSE(done) << c.label;
    // Compares the attempt count as well as the text; 0 means that no delivery was tried.
    EXPECT_EQ(done.error(), (ActionFailure{c.message, 0})) << c.label;
  }
  // The dispatcher only returns the failure. Sending the event is left to run_action_task, so
  // nothing may have been emitted here.
  EXPECT_TRUE(events("actions:failed").empty());
}

TEST_F(PostMeetingRunner, FailedTaskLogsAndEmitsOneEventWithItsFiveKeys) {
  vorma::testing::LogCapture logs;
  run_action_task(app_, pool_, std::string(kMeeting), resolved_folder(std::nullopt));
  // The event is compared as text, so the order of its keys matters too. Doubled braces in the
  // format string stand for single ones in the JSON.
  EXPECT_EQ(events("actions:failed"),
            std::vector<std::string>{
                fmt::format(R"({{"meetingId":"{}","actionId":"f1","actionName":"Notes folder",)"
                            R"("error":"no folder configured","attempts":0}})",
                            kMeeting)});
  // Collects errors from any target, so a second error line for the same failure would break the
  // comparison.
  std::vector<std::string> errors;
  for (const auto& line : logs.lines())
    if (line.level == log::Level::Error) errors.push_back(line.target + " " + line.message);
  EXPECT_EQ(errors, std::vector<std::string>{fmt::format(
                        "vorma_app::export::lifecycle [action] \"Notes folder\" failed for "
                        "meeting {}: no folder configured",
                        kMeeting)});
}

TEST_F(PostMeetingRunner, SkippedActionsStartNothing) {
  settings::PostMeetingAction unknown = folder_action("u", export_dir().string());
  unknown.destination = settings::RawJsonValue{R"({"kind":"email"})"};
  settings::PostMeetingAction slack = folder_action("s", std::nullopt);
  slack.destination = settings::SlackDestination{"https://example.com/services/T/B/x"};
  // One action for each reason to be skipped: disabled, no directory, no URL, unknown destination
  // kind, and a Slack URL on another host. The disabled one has a valid folder, so only its switch
  // can hold it back.
  use_actions({folder_action("off", export_dir().string(), /*enabled=*/false),
               folder_action("nodir", std::nullopt), webhook_action("nourl", std::nullopt), unknown,
               slack});
  add_meeting(kMeeting, "Planning", 1'700'000'000);
  vorma::testing::LogCapture logs;
  EXPECT_TRUE(spawn_post_meeting_actions(app_, pool_, *state_->settings, kMeeting).empty());
  run_post_meeting_actions(app_, pool_, *state_->settings, kMeeting);
  // Anything queued by mistake gets to run before the checks, so its event or log line would be
  // seen.
  app::testing::drain(runtime_);
  EXPECT_TRUE(shell_.emitted().empty());
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(PostMeetingRunner, AFailingActionLeavesTheOthersRunning) {
  // This action has a directory and a known payload type, so it counts as configured and is
  // started. It fails only inside run_folder_action, which is why two tasks are expected and not
  // one.
  settings::PostMeetingAction json_folder = folder_action("bad", export_dir().string());
  json_folder.payload = settings::JsonPayload{};
  use_actions({json_folder, folder_action("good", export_dir().string())});
  add_meeting(kMeeting, "Planning", 1'700'000'000);
  const std::vector<ActionTask> tasks =
      spawn_post_meeting_actions(app_, pool_, *state_->settings, kMeeting);
  ASSERT_EQ(tasks.size(), 2u);
  for (const ActionTask& task : tasks)
    ASSERT_EQ(task.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(events("actions:failed"),
            std::vector<std::string>{fmt::format(
                R"({{"meetingId":"{}","actionId":"bad","actionName":"Folder bad",)"
                R"("error":"a JSON payload can't be written to a folder","attempts":0}})",
                kMeeting)});
  // The single entry is the document of the "good" action; the failed one stopped before it wrote
  // anything.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(export_dir()),
                          std::filesystem::directory_iterator()),
            1);
}

// The post-stop work waits for the actions on a runtime worker; the actions
// are tasks on the same runtime, whose test form has a single worker.
TEST_F(PostMeetingRunner, WaitingOnTheOnlyWorkerStillRunsEveryAction) {
  // Separate folders let the output of each action be checked on its own.
  use_actions({folder_action("one", export_dir("one").string()),
               folder_action("two", export_dir("two").string())});
  add_meeting(kMeeting, "Planning", 1'700'000'000);
  std::promise<void> waited;
  auto done = waited.get_future();
  // The waiting call occupies the only worker, so neither action's own task can start until it
  // returns. It has to run both itself through run_once; waiting alone would never end, and the
  // time limit below would be reached.
  runtime_.spawn([&] {
    run_post_meeting_actions(app_, pool_, *state_->settings, kMeeting);
    waited.set_value();
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(std::filesystem::is_empty(export_dir("one")));
  EXPECT_FALSE(std::filesystem::is_empty(export_dir("two")));
  // An action that failed would still count as ended, so the missing event and the two filled
  // folders together show that both succeeded.
  EXPECT_TRUE(events("actions:failed").empty());
}

} // namespace
} // namespace vorma::app::exports
