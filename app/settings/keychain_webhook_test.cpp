/*
 * Drives the web-hook credential commands through the dispatcher, as a page would, against an
 * in-memory credential store whose entries, failures and call list the tests control. The fixture
 * puts a settings store with one web-hook action and a secret store into the registered app state;
 * a test then sends a command and checks both the answer and what was stored. Reads used by a
 * delivery and action_exists are also called directly. The last test repeats the round trip over a
 * real Secret Service and is skipped where there is none.
 */
#include "app/settings/keychain_webhook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "app/commands/dispatch.h"
#include "app/commands/testing/answers.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/settings/secret_store.h"
#include "app/settings/store.h"
#include "platform/credentials/credentials.h"
#include "platform/credentials/testing/memory_store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/prerequisite.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::settings {
namespace {

using credentials::testing::MemoryCredentialStore;

constexpr std::string_view kAction = "action-1";
// Written out in full instead of built with webhook_auth_account, so a change to the account names
// fails here. Entries already stored under the old names would no longer be found.
const std::string kAuthAccount = "vorma-webhook-auth-action-1";
const std::string kHeadersAccount = "vorma-webhook-headers-action-1";

// Appends one action to the default settings. The commands under test look at its id alone; the
// name, destination and payload just complete the action.
Settings with_webhook_action(std::string id) {
  Settings value = default_settings();
  PostMeetingAction action;
  action.id = std::move(id);
  action.name = "Webhook";
  action.destination = WebhookDestination{};
  action.payload = DocumentPayload{};
  value.post_meeting_actions.push_back(std::move(action));
  return value;
}

// The commands as the page calls them, over settings that hold one web-hook
// action and a credential store of the test's choosing.
class WebhookCredentialCommands : public ::testing::Test {
protected:
  // The body runs after all members are initialized, including those declared further down, so
  // memory and state are ready to use.
  WebhookCredentialCommands() { use_store(memory); }

  // Swaps both stores inside the state that is already registered, so later calls see the new
  // ones. The action id is a parameter because the set commands refuse an id that is not in the
  // settings.
  void use_store(std::shared_ptr<credentials::CredentialStore> store,
                 std::string action_id = std::string(kAction)) {
    state->settings = std::make_shared<SettingsStore>(dir.path() / "settings.json",
                                                      with_webhook_action(std::move(action_id)));
    state->secrets = std::make_shared<SecretStore>(std::move(store));
  }

  // Sends one command and returns its answer. The count check requires that exactly one answer has
  // arrived by the time dispatch returns; the label names the calling window.
  app::testing::Answers::Answer call(const std::string& name, Json args,
                                     const std::string& label = "main") {
    app::testing::Answers answers;
    EXPECT_TRUE(dispatch_command(app, answers.call(name, std::move(args), label)));
    EXPECT_EQ(answers.count(), 1u);
    return answers.at(0);
  }
  // Folds the answer into one value, null for success or the error text, so a test can check
  // either with a single comparison.
  Json set_headers(Json headers, std::string_view id = kAction) {
    auto answer = call("settings_set_webhook_headers", {{"actionId", id}, {"headers", headers}});
    return answer.ok ? Json(nullptr) : Json(answer.value);
  }
  static Json header(std::string name, std::string value) {
    return Json{{"name", std::move(name)}, {"value", std::move(value)}};
  }

  vorma::testing::TempFolder dir{"vorma-webhook-credentials"};
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  // Members are initialized in the order they are declared: app needs shell and runtime, and the
  // state below needs app.
  AppHandle app{shell, runtime};
  std::shared_ptr<MemoryCredentialStore> memory = std::make_shared<MemoryCredentialStore>();
  // The lambda registers the state with the app while the fixture is being built, so it is in
  // place before a test dispatches a command.
  std::shared_ptr<AppState> state = [this] {
    auto s = std::make_shared<AppState>();
    app.register_state(s);
    return s;
  }();
  std::shared_ptr<shell::testing::FakeWindow> main_window = shell.add_window("main");
};

TEST_F(WebhookCredentialCommands, AuthIsStoredShownAndDeletedByAnEmptyValue) {
  // Deleting when nothing is stored yet must succeed, so a page can save an empty field without
  // checking first.
  auto empty_first = call("settings_set_webhook_auth", {{"actionId", kAction}, {"value", ""}});
  EXPECT_TRUE(empty_first.ok) << empty_first.value;

  ASSERT_TRUE(
      call("settings_set_webhook_auth", {{"actionId", kAction}, {"value", "Bearer abc"}}).ok);
  EXPECT_EQ(memory->peek("Vorma", kAuthAccount), "Bearer abc");
  EXPECT_EQ(call("settings_get_webhook_auth", {{"actionId", kAction}}).value, "Bearer abc");
  EXPECT_EQ(call("settings_has_webhook_auth", {{"actionId", kAction}}).value, true);

  ASSERT_TRUE(call("settings_set_webhook_auth", {{"actionId", kAction}, {"value", ""}}).ok);
  // The entry itself is gone, not merely blank. The show command then answers null and the has
  // command false.
  EXPECT_FALSE(memory->peek("Vorma", kAuthAccount));
  EXPECT_EQ(call("settings_get_webhook_auth", {{"actionId", kAction}}).value, nullptr);
  EXPECT_EQ(call("settings_has_webhook_auth", {{"actionId", kAction}}).value, false);
}

TEST_F(WebhookCredentialCommands, AnActionThatIsGoneLeavesTheStoreUntouched) {
  auto auth = call("settings_set_webhook_auth", {{"actionId", "gone"}, {"value", "Bearer abc"}});
  EXPECT_FALSE(auth.ok);
  EXPECT_EQ(auth.value, "that action no longer exists");
  EXPECT_EQ(set_headers(Json::array({header("X-Key", "k")}), "gone"),
            "that action no longer exists");
  // An empty list would be a delete, and that is refused for a missing action too.
  EXPECT_EQ(set_headers(Json::array(), "gone"), "that action no longer exists");
  // No call at all reached the store, which proves that the action is checked before any read,
  // write or delete.
  EXPECT_TRUE(memory->calls().empty());
}

TEST_F(WebhookCredentialCommands, StoreFailuresComeBackAsSentences) {
  // Failures are set per account and operation, so each of the four cases below meets its own one.
  memory->fail_set(kAuthAccount);
  memory->fail_set(kHeadersAccount);
  memory->fail_remove(kAuthAccount);
  memory->fail_remove(kHeadersAccount);
  const std::string cause(MemoryCredentialStore::kCause);
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // Each set command appears twice, with a value and with an empty one, to cover the write and the
  // delete path. The expected text is the command's prefix, then the store's message with its
  // account, then the cause.
  const Case cases[] = {
      {"settings_set_webhook_auth",
       {{"actionId", kAction}, {"value", "Bearer abc"}},
       "Credential write error: Keyring write failed for " + kAuthAccount + ": " + cause},
      {"settings_set_webhook_auth",
       {{"actionId", kAction}, {"value", ""}},
       "Credential delete error: Keyring delete failed for " + kAuthAccount + ": " + cause},
      {"settings_set_webhook_headers",
       {{"actionId", kAction}, {"headers", Json::array({header("X-Key", "k")})}},
       "Credential write error: Keyring write failed for " + kHeadersAccount + ": " + cause},
      {"settings_set_webhook_headers",
       {{"actionId", kAction}, {"headers", Json::array()}},
       "Credential delete error: Keyring delete failed for " + kHeadersAccount + ": " + cause},
  };
  for (const Case& c : cases) {
    auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.value, c.error) << c.command;
  }
}

TEST_F(WebhookCredentialCommands, AFailedAuthReadIsAWarningAndNoValue) {
  // Has to exist before the command runs in order to catch its warning.
  vorma::testing::LogCapture logs;
  // A real value is stored before reads are made to fail, so the search through the log lines
  // below has a secret to look for.
  memory->put("Vorma", kAuthAccount, "Bearer abc");
  memory->fail_get(kAuthAccount);
  EXPECT_EQ(call("settings_get_webhook_auth", {{"actionId", kAction}}).value, nullptr);
  // Answers false although an entry exists, since a failed read counts as no value.
  EXPECT_EQ(call("settings_has_webhook_auth", {{"actionId", kAction}}).value, false);
  EXPECT_TRUE(logs.contains("Webhook auth read failed for action action-1: Keyring read failed"));
  for (const auto& line : logs.lines())
    EXPECT_EQ(line.message.find("Bearer abc"), std::string::npos);
}

TEST_F(WebhookCredentialCommands, SecretsAreShownOnlyToTheMainWindow) {
  memory->put("Vorma", kAuthAccount, "Bearer abc");
  memory->put("Vorma", kHeadersAccount, R"([{"name":"X-Key","value":"k"}])");
  for (const char* command : {"settings_get_webhook_auth", "settings_get_webhook_headers"}) {
    // The empty label is included to show that a window without a name is refused like any other
    // that is not main.
    for (const char* label : {"dictation", "ear", ""}) {
      auto refused = call(command, {{"actionId", kAction}}, label);
      EXPECT_FALSE(refused.ok) << command << " " << label;
      EXPECT_EQ(refused.value, std::string(command) + " answers only the main window");
    }
  }
  // The has command is the exception: another window may ask whether a value exists.
  auto has = call("settings_has_webhook_auth", {{"actionId", kAction}}, "dictation");
  EXPECT_EQ(has.value, true);
}

TEST_F(WebhookCredentialCommands, HeadersAreStoredAsCompactJsonAndAnEmptyListDeletes) {
  // The space in "k 1" shows that compact output drops spaces between tokens but leaves those
  // inside values.
  const Json headers = Json::array({header("X-Key", "k 1"), header("X-Team", "ops")});
  ASSERT_EQ(set_headers(headers), nullptr);
  EXPECT_EQ(memory->peek("Vorma", kHeadersAccount),
            R"([{"name":"X-Key","value":"k 1"},{"name":"X-Team","value":"ops"}])");
  auto shown = call("settings_get_webhook_headers", {{"actionId", kAction}});
  ASSERT_TRUE(shown.ok) << shown.value;
  EXPECT_EQ(Json(shown.value), headers);

  ASSERT_EQ(set_headers(Json::array()), nullptr);
  EXPECT_FALSE(memory->peek("Vorma", kHeadersAccount));
  // No headers read back as an empty list, where a missing authorization reads back as null.
  EXPECT_EQ(Json(call("settings_get_webhook_headers", {{"actionId", kAction}}).value),
            Json::array());
}

TEST_F(WebhookCredentialCommands, HeadersAreLimitedTo1280Utf16Units) {
  // The compact text around a single header's value.
  const std::size_t frame = std::string_view(R"([{"name":"XY","value":""}])").size();
  const std::string emoji = "\xF0\x9F\x98\x80"; // U+1F600, two UTF-16 units
  const std::string e_acute = "\xC3\xA9";       // U+00E9, one unit
  auto repeat = [](const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
      out += piece;
    return out;
  };
  // 1280 - 26 leaves 1254 units for the value.
  const std::size_t room = 1280 - frame;
  struct Case {
    std::string label;
    std::string value;
    bool stored;
  };
  // 627 emoji fill the 1254 units exactly, and "aa" adds the two units of one more emoji, for 1282
  // in all. The full emoji row and the e-acute row are each 2508 bytes of UTF-8 and still fit,
  // which a limit counted in bytes would refuse.
  const Case cases[] = {
      {"exactly the limit", std::string(room, 'a'), true},
      {"one unit over", std::string(room + 1, 'a'), false},
      {"emoji count two", repeat(emoji, room / 2), true},
      {"one emoji too many", repeat(emoji, room / 2) + "aa", false},
      {"other characters count one", repeat(e_acute, room), true},
  };
  ASSERT_EQ(room % 2, 0u) << "the emoji rows assume an even room";
  for (const Case& c : cases) {
    // Put back before each case, so a refusal can be shown to leave the earlier entry alone and a
    // success to replace it.
    memory->put("Vorma", kHeadersAccount, "earlier");
    Json refused = set_headers(Json::array({header("XY", c.value)}));
    if (c.stored) {
      EXPECT_EQ(refused, nullptr) << c.label;
      EXPECT_NE(memory->peek("Vorma", kHeadersAccount), "earlier") << c.label;
    } else {
      EXPECT_EQ(refused, "Custom headers are too large to store securely (about 2.5 KB total). "
                         "Remove or shorten some headers.")
          << c.label;
      EXPECT_EQ(memory->peek("Vorma", kHeadersAccount), "earlier") << c.label;
    }
  }
}

TEST_F(WebhookCredentialCommands, StoredHeadersThatDoNotParseAreAnError) {
  // Three ways to be wrong: text that is not JSON, an object where a list is expected, and a list
  // entry whose name is a number.
  for (std::string stored : {"{not json", R"({"name":"X","value":"k"})", R"([{"name":1}])"}) {
    memory->put("Vorma", kHeadersAccount, stored);
    auto answer = call("settings_get_webhook_headers", {{"actionId", kAction}});
    EXPECT_FALSE(answer.ok) << stored;
    EXPECT_TRUE(answer.value.get<std::string>().starts_with("Webhook headers parse error: "))
        << answer.value;
    // The same error is checked on the function a delivery uses, without the command around it.
    EXPECT_TRUE(read_webhook_headers(*memory, kAction)
                    .error()
                    .message.starts_with("Webhook headers parse error: "));
  }
  // A read that fails has a prefix of its own, which keeps a store problem apart from bad stored
  // text.
  memory->fail_get(kHeadersAccount);
  auto unreadable = call("settings_get_webhook_headers", {{"actionId", kAction}});
  EXPECT_EQ(unreadable.value, "Credential read error: Keyring read failed for " + kHeadersAccount +
                                  ": " + std::string(MemoryCredentialStore::kCause));
}

TEST_F(WebhookCredentialCommands, ADeliveryReadsBothEntriesOnTheBlockingPool) {
  memory->put("Vorma", kAuthAccount, "Bearer abc");
  memory->put("Vorma", kHeadersAccount, R"([{"name":"X-Key","value":"k"}])");
  auto read = read_webhook_credentials(app, memory, kAction);
  // Two results are checked in turn: this one is the job's, and the one inside headers belongs to
  // the headers read.
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->authorization, "Bearer abc");
  ASSERT_TRUE(read->headers) << read->headers.error().message;
  EXPECT_EQ(*read->headers, (std::vector<webhook::WebhookHeader>{{"X-Key", "k"}}));

  // No action has the id "other", yet the read succeeds: this path does not consult the settings,
  // and missing entries give no authorization and an empty header list.
  auto nothing = read_webhook_credentials(app, memory, "other");
  ASSERT_TRUE(nothing) << nothing.error().message;
  EXPECT_FALSE(nothing->authorization);
  ASSERT_TRUE(nothing->headers);
  EXPECT_TRUE(nothing->headers->empty());
}

TEST(WebhookActionExists, ComparesIdentifiersExactly) {
  const Settings settings = with_webhook_action("action-1");
  EXPECT_TRUE(action_exists(settings, "action-1"));
  // Differs by case, by a trailing space, by being empty and by being a mere prefix; none may
  // match.
  for (std::string_view other : {"Action-1", "action-1 ", "", "action"}) {
    auto missing = action_exists(settings, other);
    ASSERT_FALSE(missing) << other;
    EXPECT_EQ(missing.error().message, "that action no longer exists");
  }
}

// The real Secret Service (with_services.sh starts one on a private bus).
TEST_F(WebhookCredentialCommands, SecretServiceRoundTrip) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') VORMA_SKIP_MISSING("no session bus for a Secret Service");
  // A random id keeps the run clear of entries that are already in the keyring.
  const std::string id = "test-" + std::to_string(std::random_device()());
  auto keyring = credentials::make_secret_service_store();
  // Tests the outer result: a missing entry is still a successful read, so a failure here means
  // that no service answered.
  if (!keyring->get("Vorma", webhook_auth_account(id))) VORMA_SKIP_MISSING("no Secret Service");
  // The settings must hold an action with the random id, or the set commands below would refuse
  // it.
  use_store(keyring, id);

  ASSERT_TRUE(call("settings_set_webhook_auth", {{"actionId", id}, {"value", "Bearer ring"}}).ok);
  ASSERT_EQ(set_headers(Json::array({header("X-Key", "ring")}), id), nullptr);
  EXPECT_EQ(call("settings_get_webhook_auth", {{"actionId", id}}).value, "Bearer ring");
  EXPECT_EQ(Json(call("settings_get_webhook_headers", {{"actionId", id}}).value),
            Json::array({header("X-Key", "ring")}));

  // One call must remove both entries, as the two checks after it confirm; it also leaves the
  // keyring without the test's secrets.
  ASSERT_TRUE(state->secrets->delete_webhook_credentials(id));
  EXPECT_EQ(call("settings_has_webhook_auth", {{"actionId", id}}).value, false);
  EXPECT_FALSE(keyring->get("Vorma", webhook_headers_account(id)).value());
}

} // namespace
} // namespace vorma::app::settings
