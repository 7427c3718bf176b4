#include "app/recording/call_apps_list.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/commands/testing/deferred_call.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/recording/known_apps_refresh.h"
#include "app/recording/recent_unknown_apps.h"
#include "app/recording/user_app_registry.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::recording {
namespace {

using B = settings::CallAppBehaviour;

settings::CallAppsSettings sample_settings() {
  settings::CallAppsSettings s;
  s.apps = {{"u-11111111", "Jitsi", true, {"org.jitsi.meet", "org.jitsi.meet.helper", "zoom"}},
            {"u-22222222", "Notes", false, {"chrome"}}};
  s.additions["zoom"] = {"zoomwebview"};
  s.ignored = {"zoom.exe", "firefox", "com.example.meet.desktop", "com.example.meet.web"};
  s.behaviour = {{"teams", B::Off}, {"u-11111111", B::Record}};
  return s;
}

KnownAppsView view_of(const settings::CallAppsSettings& s) {
  return build_known_apps_view(s, std::make_shared<UserAppRegistry>());
}

const OrderedJson& builtin(const OrderedJson& list, std::string_view key) {
  for (const auto& app : list["builtIn"])
    if (app["key"] == key) return app;
  static const OrderedJson none;
  return none;
}

std::vector<std::string> id_summary(const OrderedJson& app) {
  std::vector<std::string> out;
  for (const auto& id : app["ids"])
    out.push_back(id["id"].get<std::string>() + " " + id["platform"].get<std::string>() + " " +
                  id["state"].dump());
  return out;
}

TEST(CallAppsList, BuiltInIdsCarryStatesInAStableOrder) {
  const auto s = sample_settings();
  const auto list = call_apps_list_json({}, view_of(s), s);
  // Apple call and Safari cannot run here: not offered.
  ASSERT_EQ(list["builtIn"].size(), 13u);
  EXPECT_TRUE(builtin(list, "apple-call").is_null());
  EXPECT_TRUE(builtin(list, "safari").is_null());
  const auto& zoom = builtin(list, "zoom");
  EXPECT_EQ(zoom["name"], "Zoom");
  EXPECT_EQ(zoom["example"], nullptr);
  EXPECT_EQ(id_summary(zoom), (std::vector<std::string>{
                                  R"(us.zoom.xos macos {"kind":"own"})",
                                  R"(us.zoom.zoomhybridconf macos {"kind":"own"})",
                                  R"(us.zoom.zoomphone macos {"kind":"own"})",
                                  R"(zoom.exe windows {"kind":"ignored"})",
                                  R"(us.zoom.zoom linux {"kind":"own"})",
                                  R"(zoom-client linux {"kind":"own"})",
                                  R"(zoom linux {"kind":"moved","to":"Jitsi"})",
                                  R"(zoomwebview linux {"kind":"added"})",
                              }));
  // Only the first id under "us.zoom" offers it.
  EXPECT_EQ(zoom["ids"][0]["wider"], "us.zoom");
  EXPECT_EQ(zoom["ids"][1]["wider"], nullptr);
  EXPECT_EQ(zoom["ids"][0]["name"], "Zoom");
  EXPECT_EQ(zoom["ids"][7]["name"], "zoomwebview"); // in no table: the id itself

  // A Flatpak id equal to a bundle id is listed once, as this platform's.
  const auto& firefox = builtin(list, "firefox");
  EXPECT_EQ(firefox["ignored"], true);
  EXPECT_EQ(id_summary(firefox), (std::vector<std::string>{
                                     R"(org.mozilla.firefox linux {"kind":"own"})",
                                     R"(firefox.exe windows {"kind":"own"})",
                                     // The binary bears the app's key, which is ignored.
                                     R"(firefox linux {"kind":"ignored"})",
                                     R"(firefox-esr linux {"kind":"own"})",
                                 }));
  EXPECT_EQ(builtin(list, "teams")["behaviour"], "off");
  EXPECT_EQ(zoom["behaviour"], "record"); // the default behaviour
}

TEST(CallAppsList, AppsThatCannotRunHereKeepTheirChoicesButAreNotOffered) {
  settings::CallAppsSettings s;
  s.ignored = {"safari", "firefox"};
  s.behaviour = {{"apple-call", B::Off}};
  const auto view = view_of(s);
  const auto list = call_apps_list_json({}, view, s);
  EXPECT_EQ(list["ignored"].dump(),
            R"([{"id":"firefox","name":"Firefox","builtIn":true,"wider":null}])");
  // The rules still name them, with the user's choices.
  const auto apple = known_app_index("apple-call");
  ASSERT_TRUE(apple);
  EXPECT_EQ(behaviour_for(view, *apple), B::Off);
  EXPECT_TRUE(std::holds_alternative<AppIgnored>(classify_app_process(view, "com.apple.safari")));
  EXPECT_EQ(s.behaviour.at("apple-call"), B::Off);
}

TEST(CallAppsList, UserAppsIgnoredEntriesAndSeenApps) {
  const auto s = sample_settings();
  const std::vector<SeenApp> seen = {{"com.example.chat", 1700000000.5, true},
                                     {"zoom.exe", 1700000001, false},    // ignored: not listed
                                     {"us.zoom.xos", 1700000002, false}, // a call app
                                     {"mystery", std::numeric_limits<double>::infinity(), false}};
  const auto list = call_apps_list_json(seen, view_of(s), s);
  EXPECT_EQ(
      list["seen"].dump(),
      R"([{"id":"com.example.chat","name":"com.example.chat","live":true,"lastSeen":1700000000.5},)"
      R"({"id":"mystery","name":"mystery","live":false,"lastSeen":null}])");
  EXPECT_EQ(
      list["apps"].dump(),
      R"([{"key":"u-11111111","name":"Jitsi","browser":true,"behaviour":"record","ids":[)"
      R"({"id":"org.jitsi.meet","name":"org.jitsi.meet","wider":"org.jitsi"},)"
      R"({"id":"org.jitsi.meet.helper","name":"org.jitsi.meet.helper","wider":"org.jitsi.meet"},)"
      R"({"id":"zoom","name":"Zoom","wider":null}]},)"
      R"({"key":"u-22222222","name":"Notes","browser":false,"behaviour":"ask","ids":[)"
      R"({"id":"chrome","name":"Google Chrome","wider":null}]}])");
  EXPECT_EQ(
      list["ignored"].dump(),
      R"([{"id":"zoom.exe","name":"Zoom","builtIn":false,"wider":null},)"
      R"({"id":"firefox","name":"Firefox","builtIn":true,"wider":null},)"
      R"({"id":"com.example.meet.desktop","name":"com.example.meet.desktop","builtIn":false,"wider":"com.example.meet"},)"
      R"({"id":"com.example.meet.web","name":"com.example.meet.web","builtIn":false,"wider":null}])");
}

TEST(CallAppsList, AppsBeyondTheRegistryAreListedAsAsk) {
  auto registry = std::make_shared<UserAppRegistry>();
  for (int i = 0; i < 49; ++i)
    (void)registry->register_key("u-taken" + std::to_string(i));
  settings::CallAppsSettings s;
  s.apps = {{"u-late0000", "Late", false, {}}};
  s.behaviour["u-late0000"] = B::Off;
  const auto list = call_apps_list_json({}, build_known_apps_view(s, registry), s);
  ASSERT_EQ(list["apps"].size(), 1u);
  EXPECT_EQ(list["apps"][0]["behaviour"], "ask");
}

TEST(CallAppsList, OverallBehaviour) {
  struct Case {
    const char* name;
    std::map<std::string, B> behaviour;
    std::vector<std::string> ignored;
    OrderedJson overall;
  };
  const Case cases[] = {
      {"every app records", {}, {}, "record"},
      {"zoom records, teams asks", {{"zoom", B::Record}, {"teams", B::Ask}}, {}, nullptr},
      {"an ignored app does not count", {{"teams", B::Off}}, {"teams"}, "record"},
  };
  for (const auto& c : cases) {
    settings::CallAppsSettings s;
    s.behaviour = c.behaviour;
    s.ignored = c.ignored;
    EXPECT_EQ(call_apps_list_json({}, view_of(s), s)["overall"], c.overall) << c.name;
  }
  // A user app without a behaviour asks.
  settings::CallAppsSettings s;
  s.apps = {{"u-11111111", "Chat", false, {}}};
  EXPECT_EQ(call_apps_list_json({}, view_of(s), s)["overall"], nullptr);
  // Nothing enabled.
  for (const auto& app : known_call_apps())
    s.ignored.emplace_back(app.key);
  s.apps.clear();
  EXPECT_EQ(call_apps_list_json({}, view_of(s), s)["overall"], nullptr);
}

TEST(CallAppsPick, WhatAPickedProgramIs) {
  settings::CallAppsSettings s;
  s.ignored = {"noisy"};
  const auto view = view_of(s);
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"/opt/Zoom/Zoom.exe", R"({"kind":"known","name":"Zoom"})"},
      {"/usr/bin/zoom", R"({"kind":"known","name":"Zoom"})"},
      {"/usr/bin/noisy", R"({"kind":"ignored","name":"noisy"})"},
      {"/opt/Meet/MeetApp.AppImage", R"({"kind":"new","id":"meetapp.appimage","name":"MeetApp"})"},
      {"/home/u/.hidden", R"({"kind":"new","id":".hidden","name":".hidden"})"},
      {"/usr/bin/", R"({"kind":"unreadable"})"},
      {"", R"({"kind":"unreadable"})"},
  };
  for (const auto& c : cases) {
    auto picked = picked_program_json(view, c.path);
    ASSERT_TRUE(picked) << c.path;
    EXPECT_EQ(picked->dump(), c.expected) << c.path;
  }
  EXPECT_FALSE(picked_program_json(view, "/tmp/bad\xff"));
}

// The commands over a fake shell and a settings store.
class CallAppsCommands : public ::testing::Test {
protected:
  CallAppsCommands() {
    auto settings = settings::default_settings();
    settings.call_apps = sample_settings();
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", settings);
    refresh_known_apps(app_, settings.call_apps);
    app_.register_state(state_);
  }
  ~CallAppsCommands() override { runtime_.shutdown(); }

  CommandResult call(std::string name) {
    if (name == "call_apps_pick")
      return commands::testing::call_deferred(app_, name, Json::object(), call_apps_pick_command);
    CommandContext context(name, Json::object(), "main", app_);
    return call_apps_list_command(context);
  }

  vorma::testing::TempFolder dir_;
  shell::testing::FakeShell shell_;
  Runtime runtime_{1, 1};
  AppHandle app_{shell_, runtime_};
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

TEST_F(CallAppsCommands, ListAnswersTheWholeDocument) {
  auto list = call("call_apps_list");
  ASSERT_TRUE(list) << list.error().message;
  std::vector<std::string> keys;
  for (const auto& [key, value] : list->items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"seen", "apps", "builtIn", "ignored", "overall"}));
  EXPECT_EQ((*list)["seen"], OrderedJson::array());
  EXPECT_EQ((*list)["apps"][0]["behaviour"], "record");
  EXPECT_EQ((*list)["builtIn"][1]["behaviour"], "off");
  EXPECT_EQ((*list)["overall"], nullptr);
  std::vector<std::string> app_keys;
  for (const auto& [key, value] : (*list)["builtIn"][0].items())
    app_keys.push_back(key);
  EXPECT_EQ(app_keys, (std::vector<std::string>{"key", "name", "browser", "example", "ignored",
                                                "behaviour", "ids"}));
}

TEST_F(CallAppsCommands, SeenListsTheRecentUnknownApps) {
  auto recent = recent_unknown_apps(app_);
  ASSERT_TRUE(recent->update({"com.example.chat", "old-tool"}, 1000));
  ASSERT_TRUE(recent->update({"com.example.chat"}, 2000));
  auto list = call("call_apps_list");
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ((*list)["seen"].dump(),
            R"([{"id":"com.example.chat","name":"com.example.chat","live":true,"lastSeen":1000.0},)"
            R"({"id":"old-tool","name":"old-tool","live":false,"lastSeen":2000.0}])");
}

TEST_F(CallAppsCommands, PickAsksForAProgramOverTheMainWindow) {
  shell_.answer_file_dialogs({std::optional<std::filesystem::path>("/opt/teams/MSTeams"),
                              std::optional<std::filesystem::path>(),
                              fail("Failed to open the file dialog: no display")});
  auto known = call("call_apps_pick");
  ASSERT_TRUE(known) << known.error().message;
  EXPECT_EQ(known->dump(), R"({"kind":"known","name":"Microsoft Teams"})");
  auto cancelled = call("call_apps_pick");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, nullptr);
  auto failed = call("call_apps_pick");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Failed to open the file dialog: no display");

  const auto dialogs = shell_.file_dialogs();
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0].title, "Add a meeting app");
  EXPECT_EQ(dialogs[0].parent_label, "main");
  EXPECT_EQ(dialogs[0].filter_name, "Programs");
  EXPECT_TRUE(dialogs[0].executables_only);
}

} // namespace
} // namespace vorma::app::recording
