/*
 * Runs the add, update, delete and reorder commands through the settings fixture and compares
 * their answers with the in-memory settings, the text on disk, the emitted events and an in-memory
 * credential store. A test that needs stored actions installs them with use_actions, then adds
 * credentials or blocks writes, and then runs a command. The credential store is shared between
 * the fixture and the SecretStore the commands use, so a test sees their deletions directly.
 * Warnings are read back through a LogCapture, which has to exist before the command runs.
 */
#include "app/settings/post_meeting_action_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/secret_store.h"
#include "app/settings/settings.h"
#include "app/settings/testing/command_fixture.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::settings {
namespace {

using credentials::testing::MemoryCredentialStore;
using testing::SettingsCommandTest;

// logged() compares this target exactly, so renaming the target in the commands breaks the log
// checks here.
constexpr std::string_view kLogTarget = "vorma_app::settings::post_meeting_actions";

// Builds an enabled action, the opposite of what the add command gives when `enabled` is left out,
// so a lost flag shows up in a comparison. Calling action("a") gives the id "a" and the name
// "Action a".
PostMeetingAction action(std::string id, Destination destination = FolderDestination{},
                         Payload payload = DocumentPayload{}) {
  PostMeetingAction a;
  a.id = std::move(id);
  // Reads a.id because the parameter was moved from on the line before.
  a.name = "Action " + a.id;
  a.enabled = true;
  a.destination = std::move(destination);
  a.payload = std::move(payload);
  return a;
}

// The action carries the address alone. Its credentials live in the credential store and have to
// be added with store_credentials.
PostMeetingAction webhook(std::string id) {
  return action(std::move(id), WebhookDestination{"https://hooks.example/x"});
}

// Keeps the list order, which lets one comparison check both membership and position.
std::vector<std::string> ids_of(const std::vector<PostMeetingAction>& actions) {
  std::vector<std::string> out;
  for (const auto& a : actions)
    out.push_back(a.id);
  return out;
}

class PostMeetingActionCommandsTest : public SettingsCommandTest {
protected:
  // The `credentials` member has a default initializer, so it already exists when this body hands
  // it to the SecretStore. Giving the commands a store of their own would make the credential
  // checks look at the wrong object.
  PostMeetingActionCommandsTest() {
    state->secrets = std::make_shared<SecretStore>(credentials);
    app.register_state(state);
  }

  // Replaces the settings store with one holding the default settings plus these actions, without
  // writing the file. Loops call it again to start each case afresh, but emitted events, stored
  // credentials and a settings file from an earlier case all stay.
  void use_actions(std::vector<PostMeetingAction> actions, SettingsStore::Options options = {}) {
    Settings value = default_settings();
    value.post_meeting_actions = std::move(actions);
    state->settings = std::make_shared<SettingsStore>(file(), std::move(value), std::move(options));
    // The failure reporting belongs to one SettingsStore, so a replaced store has to be connected
    // again or settings:persist-failed would not reach the shell.
    emit_persist_failures(*state->settings, app);
  }
  // Both credential entries of a web-hook action, as the other commands store them.
  void store_credentials(const std::string& id) {
    // The service name is spelled out instead of using kSecretService, so changing that constant,
    // which would orphan existing entries, makes tests fail.
    credentials->put("Vorma", webhook_auth_account(id), "Bearer secret");
    credentials->put("Vorma", webhook_headers_account(id), "[]");
  }
  // True while at least one of the two entries is left. A false result therefore proves that both
  // are gone, which is what the deletion tests need.
  bool has_credentials(const std::string& id) const {
    return credentials->peek("Vorma", webhook_auth_account(id)) ||
           credentials->peek("Vorma", webhook_headers_account(id));
  }
  // Counts attempted deletions, so a test can tell "not tried" from "tried and found nothing".
  std::size_t removals() const {
    std::size_t n = 0;
    for (const auto& call : credentials->calls())
      n += call.op == "remove";
    return n;
  }
  // Puts a non-empty directory where the settings file belongs, so the file can neither be written
  // nor moved into place. Call it before a command has written the file: create_directories throws
  // when a regular file is already at that path.
  void make_writes_fail() { std::filesystem::create_directories(file() / "in-the-way"); }

  // The command name passed to run() has to match the real one, because it appears in the "invalid
  // args" messages that AddRefusals compares.
  CommandResult add(Json action_json) {
    return run(settings_add_post_meeting_action_command, "settings_add_post_meeting_action",
               {{"action", std::move(action_json)}});
  }
  CommandResult update(std::string id, Json partial) {
    return run(settings_update_post_meeting_action_command, "settings_update_post_meeting_action",
               {{"actionId", std::move(id)}, {"partial", std::move(partial)}});
  }
  CommandResult remove(std::string id) {
    return run(settings_delete_post_meeting_action_command, "settings_delete_post_meeting_action",
               {{"actionId", std::move(id)}});
  }
  CommandResult reorder(std::vector<std::string> ids) {
    return run(settings_reorder_post_meeting_actions_command,
               "settings_reorder_post_meeting_actions", {{"actionIds", std::move(ids)}});
  }

  // Checks that the answer and the last event both carry the current document. A
  // settings:persist-failed event therefore has to come before settings:changed. The count is a
  // lower bound because events pile up over the cases of a loop, and it also guards the call to
  // back(). The ASSERT macros need a void function and leave only this helper when they fail.
  void expect_answered(const CommandResult& answer) {
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, settings_to_json(now()));
    ASSERT_GE(count_events("settings:changed"), 1u);
    EXPECT_EQ(shell.emitted().back().payload, settings_to_json(now()));
  }
  // Level, target and text must all match exactly; a message that merely contains the expected
  // words does not count.
  bool logged(const vorma::testing::LogCapture& logs, std::string_view message) const {
    for (const auto& line : logs.lines())
      if (line.level == log::Level::Warn && line.target == kLogTarget && line.message == message)
        return true;
    return false;
  }

  // Held by its concrete type because the tests use put, peek, calls and fail_remove on it.
  std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
};

TEST_F(PostMeetingActionCommandsTest, AddAppendsDisabledUnlessEnabled) {
  use_actions({action("a")});
  auto answer = add({{"id", "b"},
                     {"name", "Slack"},
                     {"destination", {{"kind", "slack"}, {"url", "https://slack.example"}}},
                     {"payload", {{"format", "document"}, {"templateId", nullptr}}}});
  expect_answered(answer);
  // An ASSERT, so that back() below is not read from a list of the wrong length.
  ASSERT_EQ(ids_of(now().post_meeting_actions), (std::vector<std::string>{"a", "b"}));
  const PostMeetingAction& added = now().post_meeting_actions.back();
  EXPECT_FALSE(added.enabled);
  EXPECT_EQ(added.destination, Destination(SlackDestination{"https://slack.example"}));
  EXPECT_EQ(vorma::testing::read_file(file()), settings_file_text(now()));
  // Adding writes no credential.
  EXPECT_TRUE(credentials->calls().empty());
}

// A kind the program does not know must come back with its extra keys, here `channel` and
// `retries`, and with the number still a number.
TEST_F(PostMeetingActionCommandsTest, AnUnknownDestinationIsKeptAsSent) {
  const Json destination = {{"kind", "teams"}, {"channel", "general"}, {"retries", 3}};
  auto answer = add({{"id", "t"},
                     {"name", "Teams"},
                     {"enabled", true},
                     {"destination", destination},
                     {"payload", {{"format", "json"}}}});
  expect_answered(answer);
  // Converted to Json so that the order of the keys does not decide the comparison.
  EXPECT_EQ(Json((*answer)["postMeetingActions"][0]["destination"]), destination);
  EXPECT_TRUE(now().post_meeting_actions[0].enabled);
}

TEST_F(PostMeetingActionCommandsTest, AddRefusals) {
  use_actions({action("a")});
  const Settings before = now();
  struct Case {
    Json action;
    std::string message_start;
  };
  const Json d = {{"kind", "folder"}};
  const Json p = {{"format", "document"}};
  const std::string invalid =
      "invalid args `action` for command `settings_add_post_meeting_action`: ";
  // The first two ids are blank: a space with a tab, and U+2003, which shows that blank covers
  // Unicode spaces as well as ASCII ones. The third is already taken. The others have a usable id
  // but lack `payload`, give `enabled` as text, or give the folder's `audio` as a number; for
  // these only the message's fixed beginning is compared, since the rest is the reader's wording.
  const std::vector<Case> cases = {
      {{{"id", " \t"}, {"name", "N"}, {"destination", d}, {"payload", p}},
       std::string(kActionIdEmpty)},
      {{{"id", "\u2003"}, {"name", "N"}, {"destination", d}, {"payload", p}},
       std::string(kActionIdEmpty)},
      {{{"id", "a"}, {"name", "N"}, {"destination", d}, {"payload", p}},
       std::string(kActionIdTaken)},
      {{{"id", "b"}, {"name", "N"}, {"destination", d}}, invalid},
      {{{"id", "b"}, {"name", "N"}, {"enabled", "yes"}, {"destination", d}, {"payload", p}},
       invalid},
      {{{"id", "b"},
        {"name", "N"},
        {"destination", {{"kind", "folder"}, {"audio", 1}}},
        {"payload", p}},
       invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.dump());
    auto answer = add(c.action);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message.starts_with(c.message_start)) << answer.error().message;
  }
  // Checked once after the loop, so it covers all the cases together. Unlike an update of an
  // unknown id, a refused add leaves no file behind.
  EXPECT_EQ(now(), before);
  EXPECT_EQ(count_events("settings:changed"), 0u);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// Each case states the stored action, the partial and the exact action expected, so a field lost
// or changed by the merge fails the comparison.
TEST_F(PostMeetingActionCommandsTest, UpdateMergesIntoDestinationAndPayload) {
  JsonPayload json_payload;
  json_payload.date_format = JsonDateFormat::Iso8601;
  struct Case {
    std::string what;
    PostMeetingAction stored;
    Json partial;
    PostMeetingAction expected;
  };
  PostMeetingAction slack = action("s", SlackDestination{"https://old"});
  PostMeetingAction slack_moved = slack;
  slack_moved.destination = SlackDestination{"https://new"};
  PostMeetingAction json_action = action("j", FolderDestination{}, json_payload);
  // Copied from json_action, so the date format must come through a partial that names nothing but
  // sections.summary.
  PostMeetingAction json_sections = json_action;
  std::get<JsonPayload>(json_sections.payload).sections.summary = true;
  FolderDestination notes;
  notes.directory = "/notes";
  PostMeetingAction folder = action("f", notes);
  // The folder's "/notes" directory must leave no trace once the partial changes the kind to
  // Slack.
  PostMeetingAction folder_to_slack = folder;
  folder_to_slack.destination = SlackDestination{"https://hook"};
  PostMeetingAction renamed = folder;
  renamed.name = "Renamed";
  renamed.enabled = false;
  const std::vector<Case> cases = {
      {"only the url", slack, {{"destination", {{"url", "https://new"}}}}, slack_moved},
      {"only a section",
       json_action,
       {{"payload", {{"sections", {{"summary", true}}}}}},
       json_sections},
      {"another kind",
       folder,
       {{"destination", {{"kind", "slack"}, {"url", "https://hook"}}}},
       folder_to_slack},
      {"only the id", folder, {{"id", "other"}}, folder},
      {"name, enabled and the id",
       folder,
       {{"id", "x"}, {"name", "Renamed"}, {"enabled", false}},
       renamed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The neighbours catch a merge that reaches the wrong action or changes the order.
    use_actions({action("before"), c.stored, action("after")});
    auto answer = update(c.stored.id, c.partial);
    expect_answered(answer);
    EXPECT_EQ(now().post_meeting_actions,
              (std::vector{action("before"), c.expected, action("after")}));
  }
}

TEST_F(PostMeetingActionCommandsTest, UpdateRefusals) {
  const std::string unreadable =
      "merged settings failed to deserialize (rejecting partial; in-memory state unchanged): ";
  struct Case {
    std::string id;
    Json partial;
    std::string message_start;
    bool rejected_by_path;
  };
  // The second row shows that ids are matched by case: "A" does not find "a". The last row sends a
  // number in place of an object, which has to be refused rather than replace the action.
  const std::vector<Case> cases = {
      {"missing", {{"name", "X"}}, "no post-meeting action with id missing", false},
      {"A", {{"name", "X"}}, "no post-meeting action with id A", false},
      {"a", {{"enabled", "yes"}}, unreadable, true},
      {"a", {{"destination", {{"url", 5}}}}, unreadable, true},
      {"a", 7, unreadable, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.partial.dump());
    use_actions({action("a", SlackDestination{"https://s"})});
    // The first two cases leave a file behind, and use_actions does not delete it. Without this
    // line the later check that no file exists would fail. Removing an absent file is not an
    // error.
    std::filesystem::remove(file());
    const Settings before = now();
    auto answer = update(c.id, c.partial);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message.starts_with(c.message_start)) << answer.error().message;
    EXPECT_EQ(now(), before);
    // A refused merge writes nothing; a failed check of the command's own
    // still ran the path with nothing to change.
    if (c.rejected_by_path) {
      EXPECT_FALSE(std::filesystem::exists(file()));
    } else {
      EXPECT_EQ(vorma::testing::read_file(file()), settings_file_text(before));
    }
  }
  EXPECT_EQ(count_events("settings:changed"), 0u);
}

// Two web-hook actions are stored so the test can show that the deletion is limited to the entries
// of the id given.
TEST_F(PostMeetingActionCommandsTest, DeletingAWebhookActionDeletesBothOfItsEntries) {
  use_actions({action("f"), webhook("h1"), webhook("h2")});
  store_credentials("h1");
  store_credentials("h2");
  expect_answered(remove("h1"));
  EXPECT_EQ(ids_of(now().post_meeting_actions), (std::vector<std::string>{"f", "h2"}));
  EXPECT_FALSE(has_credentials("h1"));
  EXPECT_TRUE(has_credentials("h2"));
  EXPECT_EQ(vorma::testing::read_file(file()), settings_file_text(now()));
}

TEST_F(PostMeetingActionCommandsTest, DeletingAnyActionDeletesItsEntriesButAnUnknownIdTouchesNone) {
  use_actions({action("f"), action("s", SlackDestination{}), action("d", DiscordDestination{}),
               webhook("h")});
  // An action that was once a web-hook may still hold the entries named for its id.
  for (const std::string id : {"f", "s", "d"}) {
    SCOPED_TRACE(id);
    store_credentials(id);
    expect_answered(remove(id));
    EXPECT_FALSE(has_credentials(id));
  }
  // A baseline, because the loop above has already caused deletions.
  const std::size_t before = removals();
  // Entries exist for this id but no action does. The command must still answer with the document,
  // yet leave them alone without even trying a deletion.
  store_credentials("nobody");
  expect_answered(remove("nobody"));
  EXPECT_TRUE(has_credentials("nobody"));
  EXPECT_EQ(removals(), before);
  EXPECT_EQ(ids_of(now().post_meeting_actions), (std::vector<std::string>{"h"}));
}

TEST_F(PostMeetingActionCommandsTest, AWebhookTurnedIntoAnotherKindLosesItsEntries) {
  // What matters is the kind after the merge: leaving web-hook drops the entries, while a new
  // address or name keeps them.
  const struct {
    std::string name;
    Json partial;
    bool entries_kept;
  } cases[] = {
      {"to a folder", {{"destination", {{"kind", "folder"}}}}, false},
      {"to Slack",
       {{"destination", {{"kind", "slack"}, {"url", "https://hooks.slack.com/x"}}}},
       false},
      {"to Discord",
       {{"destination", {{"kind", "discord"}, {"url", "https://discord.com/x"}}}},
       false},
      {"a new address", {{"destination", {{"url", "https://hooks.example/y"}}}}, true},
      {"a new name", {{"name", "Renamed"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_actions({webhook("h"), webhook("other")});
    // Stored again for each case, since an earlier one may have deleted them.
    store_credentials("h");
    store_credentials("other");
    expect_answered(update("h", c.partial));
    EXPECT_EQ(has_credentials("h"), c.entries_kept);
    EXPECT_TRUE(has_credentials("other"));
  }
}

TEST_F(PostMeetingActionCommandsTest, AnUnwrittenKindChangeKeepsTheEntries) {
  use_actions({webhook("h")});
  store_credentials("h");
  make_writes_fail();
  vorma::testing::LogCapture logs;
  (void)update("h", {{"destination", {{"kind", "folder"}}}});
  EXPECT_TRUE(has_credentials("h"));
  EXPECT_TRUE(
      logged(logs, "update_action: kind change not persisted — keeping h's credential entries"));
}

// The deletion takes effect in memory and the command succeeds although the write fails. Only the
// credential cleanup is held back: the entries stay and no removal is attempted.
TEST_F(PostMeetingActionCommandsTest, AnUnwrittenDeletionKeepsTheEntries) {
  use_actions({webhook("h"), action("f")});
  store_credentials("h");
  make_writes_fail();
  vorma::testing::LogCapture logs;

  auto answer = remove("h");
  expect_answered(answer);
  EXPECT_EQ(ids_of(now().post_meeting_actions), (std::vector<std::string>{"f"}));
  EXPECT_TRUE(has_credentials("h"));
  EXPECT_EQ(removals(), 0u);
  EXPECT_EQ(count_events("settings:persist-failed"), 1u);
  EXPECT_TRUE(
      logged(logs, "delete_action: deletion not persisted — keeping h's credential entries"));
}

TEST_F(PostMeetingActionCommandsTest, WhileHeldBackTheMigratedWebhookKeepsItsEntries) {
  SettingsStore::Options options;
  // Nothing blocks the file here. Having frozen actions is enough for the deletion of
  // "action-webhook" to count as not persisted.
  options.frozen.actions = Json{{"webhook", {{"url", "https://legacy"}}}};
  use_actions({webhook("action-webhook"), webhook("h")}, options);
  store_credentials("action-webhook");
  store_credentials("h");
  vorma::testing::LogCapture logs;

  expect_answered(remove("action-webhook"));
  EXPECT_TRUE(has_credentials("action-webhook"));
  EXPECT_TRUE(logged(
      logs, "delete_action: deletion not persisted — keeping action-webhook's credential entries"));

  // The second deletion runs under the same options, but "h" is an ordinary action, so its entries
  // go.
  expect_answered(remove("h"));
  EXPECT_FALSE(has_credentials("h"));
  EXPECT_TRUE(now().post_meeting_actions.empty());
  // The held-back notice went once, for the first change.
  std::size_t notices = 0;
  // Matches the payload as well as the event name, so a different persist failure would not be
  // counted as the notice.
  for (const auto& e : shell.emitted())
    notices +=
        e.event == "settings:persist-failed" && e.payload == std::string(kActionsFrozenNotice);
  EXPECT_EQ(notices, 1u);
}

TEST_F(PostMeetingActionCommandsTest, AFailedCredentialDeleteIsOnlyLogged) {
  use_actions({webhook("h")});
  store_credentials("h");
  // Fails the authorization entry alone. It is the first of the two to be deleted, so the test
  // shows that a failure there does not stop the second.
  credentials->fail_remove(webhook_auth_account("h"));
  vorma::testing::LogCapture logs;

  expect_answered(remove("h"));
  EXPECT_TRUE(now().post_meeting_actions.empty());
  // Both deletions were tried: the headers entry is gone, the failed one stays.
  EXPECT_TRUE(credentials->peek("Vorma", webhook_auth_account("h")));
  EXPECT_FALSE(credentials->peek("Vorma", webhook_headers_account("h")));
  // The text is built in layers: the command's own words with the id, then "Credential delete
  // error: " and the account from delete_webhook_credentials, then the store's cause.
  EXPECT_TRUE(logged(logs, "delete_action: credential delete for h failed: Credential delete "
                           "error: vorma-webhook-auth-h: Keyring delete failed for "
                           "vorma-webhook-auth-h: the credential store is not available"));
  for (const auto& line : logs.lines())
    EXPECT_EQ(line.message.find("Bearer secret"), std::string::npos);
}

TEST_F(PostMeetingActionCommandsTest, ReorderPutsTheNamedActionsFirst) {
  struct Case {
    std::vector<std::string> ids;
    std::vector<std::string> expected;
  };
  // Traced for {"x", "c", "c"}: "x" is unknown and skipped, "c" goes first, the repeat is skipped,
  // and "a" and "b" follow in their old order. {"B", "c"} gives the same result because "B" does
  // not match "b". An empty list changes nothing.
  const std::vector<Case> cases = {
      {{"b", "a"}, {"b", "a", "c"}},      {{"x", "c", "c"}, {"c", "a", "b"}}, {{}, {"a", "b", "c"}},
      {{"c", "b", "a"}, {"c", "b", "a"}}, {{"B", "c"}, {"c", "a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ids));
    use_actions({action("a"), action("b"), action("c")});
    expect_answered(reorder(c.ids));
    EXPECT_EQ(ids_of(now().post_meeting_actions), c.expected);
    // The actions move whole.
    EXPECT_EQ(now().post_meeting_actions[0], action(c.expected[0]));
  }
}

TEST_F(PostMeetingActionCommandsTest, ReorderNeedsAListOfIds) {
  // One value is no list at all and the other has a number among its ids; a single bad element
  // refuses the whole call. run() is used directly because the reorder helper accepts strings
  // only.
  for (const Json& ids : {Json("a"), Json::array({"a", 1})}) {
    auto answer = run(settings_reorder_post_meeting_actions_command,
                      "settings_reorder_post_meeting_actions", {{"actionIds", ids}});
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message.starts_with(
        "invalid args `actionIds` for command `settings_reorder_post_meeting_actions`: "))
        << answer.error().message;
  }
  EXPECT_EQ(count_events("settings:changed"), 0u);
}

} // namespace
} // namespace vorma::app::settings
