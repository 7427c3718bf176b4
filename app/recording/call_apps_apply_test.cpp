/*
 * Drives the call-apps command against a real settings store and checks each trace an edit can
 * leave: the settings, the session's link slot, the pinned microphone, the change signal, the
 * emitted events and the refusal log. The fixture fills the link slot and pins a microphone
 * beforehand, so a test can tell an untouched value from a cleared one. The cases follow the
 * command's order of steps: bad arguments and a full registry stop before the slot is written, a
 * refusal or rejection leaves it with a generation but no app, and a success keeps both. The key
 * drawing is tested on its own, with a fixed list of UUIDs.
 */
#include "app/recording/call_apps_apply.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/recording/call_apps_signal.h"
#include "app/recording/user_app_registry.h"
#include "app/settings/testing/command_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::recording {
namespace {

using settings::CallAppBehaviour;
using settings::Settings;
using vorma::testing::LogCapture;

// Serves as the prefix for counting refusals and, with a code added, as the whole text to look
// for.
constexpr std::string_view kRefusedLine = "call apps: edit refused reason=";

Json parse(const char* text) { return Json::parse(text); }

// Starts each test with link slot 3 and "earlier.exe" and with "usb-mic" pinned. The values differ
// from those the tests send, so whatever the command writes or clears shows.
class CallAppsApplyTest : public settings::testing::SettingsCommandTest {
protected:
  CallAppsApplyTest() {
    app.register_state(state);
    // The command looks the registry up through the app, so the keys a test registers here are the
    // ones it sees.
    app.manage(registry);
    // A link slot and a pinned microphone from before the edit.
    auto session = state->session->lock_session();
    // The session lock is held until the constructor ends; `link_slot()` takes it anew for each
    // reading.
    session->reclassify_generation = 3;
    session->reclassify_app = "earlier.exe";
    state->recording->pinned_mic.pin({std::string("usb-mic"), 3, 1});
  }

  CommandResult apply(Json args) {
    return run(call_apps_apply_command, "call_apps_apply", std::move(args));
  }

  // Answers a copy taken under the session lock, so the result can be compared after the lock is
  // gone.
  std::pair<std::uint64_t, std::optional<std::string>> link_slot() {
    auto session = state->session->lock_session();
    return {session->reclassify_generation, session->reclassify_app};
  }
  // Counts by target as well as by prefix, so a like-worded line from elsewhere is left out.
  std::size_t refused_lines(const LogCapture& logs) const {
    std::size_t n = 0;
    for (const auto& line : logs.lines())
      n +=
          line.message.starts_with(kRefusedLine) && line.target == "vorma_app::call_apps::commands";
    return n;
  }
  // Takes the signal, so asking is not repeatable: after one notification the first call answers
  // true and the next false.
  bool signal_raised() { return call_apps_change_signal(app)->wake.take(); }

  std::shared_ptr<UserAppRegistry> registry = std::make_shared<UserAppRegistry>();
  LogCapture logs;
};

// The spaces and capitals in the id are deliberate: the settings must hold "my.app", while the
// link slot must keep " My.App " as it was sent.
const char* kNewApp =
    R"({"kind":"assign","id":" My.App ","to":{"kind":"new","name":"Chat","browser":false}})";

TEST_F(CallAppsApplyTest, ALinkedAssignLinksTheRecordingToTheNewApp) {
  auto done = apply({{"change", parse(kNewApp)}, {"linkGeneration", 9}});
  ASSERT_TRUE(done) << done.error().message;

  const auto& apps = now().call_apps.apps;
  ASSERT_EQ(apps.size(), 1u);
  // The key comes from a random UUID, so only its form can be checked: "u-" and 8 lowercase hex
  // digits.
  EXPECT_TRUE(std::regex_match(apps[0].key, std::regex("u-[0-9a-f]{8}"))) << apps[0].key;
  EXPECT_EQ(apps[0].ids, std::vector<std::string>{"my.app"});
  EXPECT_EQ(now().call_apps.behaviour.at(apps[0].key), CallAppBehaviour::Ask);
  EXPECT_EQ((*done)["callApps"]["apps"][0]["ids"], OrderedJson::array({"my.app"}));
  // The answer must be the whole document as the store now holds it, not just the changed section.
  EXPECT_EQ(*done, settings::settings_to_json(now()));

  EXPECT_EQ(link_slot(), std::make_pair(std::uint64_t{9}, std::optional<std::string>(" My.App ")));
  EXPECT_EQ(state->recording->pinned_mic.current().device, std::nullopt);
  EXPECT_TRUE(signal_raised());
  EXPECT_FALSE(signal_raised());
  EXPECT_EQ(count_events("settings:changed"), 1u);
  EXPECT_EQ(count_events("db:invalidated"), 1u);
  EXPECT_EQ(refused_lines(logs), 0u);
}

TEST_F(CallAppsApplyTest, AnUnlinkedEditLeavesTheLinkSlotAndTheSignal) {
  // An explicit null means no generation, just as leaving the argument out does.
  auto done = apply({{"change", parse(R"({"kind":"setBehaviour","key":"zoom","behaviour":"off"})")},
                     {"linkGeneration", nullptr}});
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(now().call_apps.behaviour.at("zoom"), CallAppBehaviour::Off);
  EXPECT_EQ(link_slot().second, "earlier.exe");
  EXPECT_EQ(state->recording->pinned_mic.current().device, "usb-mic");
  EXPECT_FALSE(signal_raised());
  EXPECT_EQ(count_events("settings:changed"), 1u);
  EXPECT_EQ(count_events("db:invalidated"), 1u);
}

// Both cases pass generation 5, but only the assignment may write it. They share one session and
// their order matters: the rename must still find 3 and "earlier.exe", and the assignment after it
// leaves 5 and no app.
TEST_F(CallAppsApplyTest, RefusalsFailWithTheirCode) {
  struct Case {
    const char* name;
    const char* change;
    const char* code;
    std::pair<std::uint64_t, std::optional<std::string>> slot_after;
  };
  const Case cases[] = {
      // The generation of anything but an assignment is ignored.
      {"a rename with a generation",
       R"({"kind":"rename","key":"zoom","name":"Z"})",
       "shipped_app",
       {3, "earlier.exe"}},
      // A refused linked assignment keeps the generation and forgets the id.
      {"a linked assignment",
       R"({"kind":"assign","id":"JAVA.EXE","to":{"kind":"existing","key":"zoom"}})",
       "shared_host",
       {5, std::nullopt}},
  };
  for (const auto& c : cases) {
    // The capture spans the whole test, so it is emptied here to count one refusal line for each
    // case.
    logs.clear();
    auto done = apply({{"change", parse(c.change)}, {"linkGeneration", 5}});
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().message, c.code) << c.name;
    EXPECT_EQ(link_slot(), c.slot_after) << c.name;
    EXPECT_EQ(refused_lines(logs), 1u) << c.name;
    EXPECT_TRUE(logs.contains(std::string(kRefusedLine) + c.code)) << c.name;
    // The update completes even when an edit is refused, so the section is compared with the
    // defaults to show that it went through unchanged.
    EXPECT_EQ(now().call_apps, settings::default_settings().call_apps) << c.name;
    EXPECT_EQ(state->recording->pinned_mic.current().device, "usb-mic") << c.name;
    EXPECT_FALSE(signal_raised()) << c.name;
    EXPECT_EQ(count_events("settings:changed"), 0u) << c.name;
  }
}

TEST_F(CallAppsApplyTest, AFullRegistryRefusesANewAppBeforeAnythingElse) {
  // The keys "u-20000000" to "u-20000048" bring the registry to the capacity the command checks.
  for (int i = 0; i < 49; ++i)
    ASSERT_TRUE(registry->register_key("u-" + std::to_string(20000000 + i)));
  auto done = apply({{"change", parse(kNewApp)}, {"linkGeneration", 9}});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "cap");
  // The "cap" answer comes from the check ahead of the update, which logs nothing; the same code
  // refused inside the update would leave a line.
  EXPECT_EQ(refused_lines(logs), 0u);
  EXPECT_EQ(link_slot(),
            std::make_pair(std::uint64_t{3}, std::optional<std::string>("earlier.exe")));
  EXPECT_TRUE(now().call_apps.apps.empty());
  EXPECT_FALSE(std::filesystem::exists(file())); // no update ran
  EXPECT_EQ(count_events("settings:changed"), 0u);

  // An assignment to an existing app needs no new key.
  auto existing = apply(
      {{"change",
        parse(R"({"kind":"assign","id":"chat.exe","to":{"kind":"existing","key":"webex"}})")}});
  ASSERT_TRUE(existing) << existing.error().message;
  EXPECT_EQ(now().call_apps.additions.at("webex"), std::vector<std::string>{"chat.exe"});
}

// The generation cases carry a valid change, because `change` is decoded first and its error would
// hide theirs. The checks after the loop cover all the cases together: decoding ends before the
// slot, the store or the events are reached.
TEST_F(CallAppsApplyTest, BadArgumentsChangeNothing) {
  struct Case {
    const char* name;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"no change", Json::object(), "command call_apps_apply missing required key change"},
      {"a change that does not decode",
       {{"change", parse(R"({"kind":"rename","key":"u-1"})")}},
       "invalid args `change` for command `call_apps_apply`: missing field `name`"},
      {"a negative generation",
       {{"change", parse(kNewApp)}, {"linkGeneration", -1}},
       "invalid args `linkGeneration` for command `call_apps_apply`: invalid value: integer `-1`, "
       "expected u64"},
      {"a fraction",
       {{"change", parse(kNewApp)}, {"linkGeneration", 2.5}},
       "invalid args `linkGeneration` for command `call_apps_apply`: invalid type: floating point "
       "`2.5`, expected u64"},
      {"a string",
       {{"change", parse(kNewApp)}, {"linkGeneration", "7"}},
       "invalid args `linkGeneration` for command `call_apps_apply`: invalid type: string \"7\", "
       "expected u64"},
  };
  for (const auto& c : cases) {
    auto done = apply(c.args);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().message, c.error) << c.name;
  }
  EXPECT_EQ(link_slot().second, "earlier.exe");
  EXPECT_TRUE(now().call_apps.apps.empty());
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(count_events("settings:changed"), 0u);
  EXPECT_EQ(count_events("db:invalidated"), 0u);
  EXPECT_EQ(refused_lines(logs), 0u);
}

TEST_F(CallAppsApplyTest, AnUnwritableSettingsFileStillApplies) {
  // A directory with something in it stands where the file should go, so writing fails while the
  // update in memory succeeds. The command then answers as usual and the failure shows only in the
  // log.
  std::filesystem::create_directories(file() / "inside"); // settings.json cannot be replaced
  auto done = apply({{"change", parse(kNewApp)}});
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(now().call_apps.apps.size(), 1u);
  EXPECT_EQ((*done)["callApps"]["apps"].size(), 1u);
  EXPECT_EQ(count_events("settings:changed"), 1u);
  EXPECT_TRUE(logs.contains("Failed to persist settings.json: "));
}

TEST_F(CallAppsApplyTest, ARejectedUpdateFailsWithTheStoresMessage) {
  // An edit started from inside another settings update is rejected by the store.
  CommandResult inner = OrderedJson(nullptr);
  state->settings->add_change_listener([&](const Settings&, const Settings&) {
    inner = apply({{"change", parse(kNewApp)}, {"linkGeneration", 4}});
  });
  ASSERT_TRUE(state->settings->update_settings(Json{{"uiScale", 120}}));
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().message, "settings update started from inside another settings update");
  // The slot was written before the store rejected the update; clearing the pick then dropped the
  // app and left generation 4.
  EXPECT_EQ(link_slot(), std::make_pair(std::uint64_t{4}, std::optional<std::string>()));
  EXPECT_EQ(refused_lines(logs), 0u);
  // The outer update goes straight to the store, so it sends no event, and the inner one fails
  // before its commit.
  EXPECT_EQ(count_events("settings:changed"), 0u);
}

TEST(UserAppKeyDrawing, DrawsAgainWhileTheKeyIsTaken) {
  UserAppRegistry registry;
  ASSERT_TRUE(registry.register_key("u-aaaaaaaa"));
  const std::vector<settings::UserCallApp> apps = {{"u-bbbbbbbb", "Chat", false, {}}};
  // The first UUID gives a key held by the registry, the second one held by an app, and the third
  // a free one, hence three draws.
  std::vector<std::string> uuids = {"aaaaaaaa-0000-4000-8000-000000000000",
                                    "bbbbbbbb-0000-4000-8000-000000000000",
                                    "0123abcd-0000-4000-8000-000000000000"};
  std::size_t next = 0;
  // `at` throws past the end of the list, so a draw too many fails the test instead of looping.
  auto uuid = [&] { return uuids.at(next++); };
  EXPECT_EQ(draw_user_app_key(&registry, apps, uuid), "u-0123abcd");
  EXPECT_EQ(next, 3u);
  // Back at the first UUID, with no registry and no apps, the key refused before is taken at once.
  next = 0;
  EXPECT_EQ(draw_user_app_key(nullptr, {}, uuid), "u-aaaaaaaa");
}

} // namespace
} // namespace vorma::app::recording
