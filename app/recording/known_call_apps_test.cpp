#include "app/recording/known_call_apps.h"

#include <set>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/recording/user_app_registry.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::recording {
namespace {

using B = settings::CallAppBehaviour;

settings::UserCallApp user_app(std::string key, std::string name, std::vector<std::string> ids,
                               bool browser = false) {
  return {std::move(key), std::move(name), browser, std::move(ids)};
}

KnownAppsView view_of(const settings::CallAppsSettings& call_apps) {
  return build_known_apps_view(call_apps, std::make_shared<UserAppRegistry>());
}

std::string describe(const AppClass& kind) {
  if (std::holds_alternative<AppIgnored>(kind)) return "ignored";
  if (const auto* app = std::get_if<AppCallApp>(&kind))
    return fmt::format("{} {}", app->index, app->label);
  return "unknown";
}

CallAppMask bits(std::initializer_list<unsigned> indexes) {
  CallAppMask mask = 0;
  for (auto i : indexes)
    mask |= CallAppMask{1} << i;
  return mask;
}

TEST(KnownCallApps, TablesHoldEveryPlatformsRows) {
  EXPECT_EQ(known_call_apps().size(), 15u);
  EXPECT_EQ(process_id_table(ProcessPlatform::Windows).size(), 13u);
  EXPECT_EQ(process_id_table(ProcessPlatform::MacOs).size(), 24u);
  EXPECT_EQ(known_app_aliases().size(), 37u);
  EXPECT_EQ(known_app_aliases().front().process, "us.zoom.xos");
  EXPECT_EQ(known_call_apps()[3].example, "FaceTime");

  // An id in two tables names the same app there; keys are unique.
  std::map<std::string_view, AppIndex> seen;
  for (auto platform : {ProcessPlatform::Windows, ProcessPlatform::MacOs, ProcessPlatform::Linux})
    for (const auto& row : process_id_table(platform)) {
      auto [it, fresh] = seen.emplace(row.id, row.index);
      EXPECT_TRUE(fresh || it->second == row.index) << row.id;
      EXPECT_EQ(known_app_for_process(row.id), known_call_apps()[row.index].key) << row.id;
    }
  std::set<std::string_view> keys;
  for (const auto& app : known_call_apps())
    keys.insert(app.key);
  EXPECT_EQ(keys.size(), 15u);
}

TEST(KnownCallApps, PlatformOfAnId) {
  struct Case {
    const char* id;
    bool here;
    const char* platform;
  };
  const Case cases[] = {
      {"zoom", true, "linux"},
      {"us.zoom.zoom", true, "linux"},          // Flatpak
      {"zoom-client", true, "linux"},           // Snap
      {"org.mozilla.firefox", true, "linux"},   // Flatpak id equal to a bundle id
      {"zoom.exe", false, "windows"},
      {"msteams", false, "windows"},
      {"us.zoom.xos", false, "macos"},
      {"com.example.meet.desktop", true, "linux"}, // in no table
  };
  for (const auto& c : cases) {
    EXPECT_EQ(process_id_on_this_platform(c.id), c.here) << c.id;
    EXPECT_EQ(process_id_platform(c.id), c.platform) << c.id;
  }
}

TEST(KnownCallApps, ClassifiesProcessIds) {
  settings::CallAppsSettings call_apps;
  call_apps.apps = {user_app("u-11111111", "Jitsi", {"jitsi-meet", "org.jitsi.jitsi-meet"})};
  call_apps.additions["zoom"] = {"zoomwebview", "added.and.ignored"};
  call_apps.ignored = {"added.and.ignored", "chrome", "us.zoom"};
  const auto view = view_of(call_apps);

  struct Case {
    const char* id;
    const char* expected;
  };
  const Case cases[] = {
      {"Zoom.EXE", "0 Zoom"},             // lower-cased first
      {"zoom", "0 Zoom"},                 // the Linux binary
      {"msteams", "1 Microsoft Teams"},   // a package family name cut at its "_"
      {"com.google.chrome.canary", "ignored"}, // Chrome is ignored by its key
      {"chrome.exe", "ignored"},
      {"chromium", "ignored"},
      {"zoomwebview", "0 Zoom"},          // added to Zoom
      {"added.and.ignored", "ignored"},   // the ignore wins
      {"us.zoom.xos", "0 Zoom"},          // the longer candidate decides first
      {"us.zoom.other", "ignored"},       // then "us.zoom", which is ignored
      {"jitsi-meet", "15 Jitsi"},
      {"org.jitsi.jitsi-meet.helper", "15 Jitsi"},
      {"pavucontrol", "ignored"},         // level meters are never calls
      {"gnome-control-center", "ignored"},
      {"com.apple.corespeech", "ignored"},
      {"com.example.meet.desktop", "unknown"},
      {".zoom", "unknown"},               // a leading "." ends the chain
      {"", "unknown"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(classify_app_process(view, c.id)), c.expected) << c.id;
}

TEST(KnownCallApps, BehavioursAndMasks) {
  settings::CallAppsSettings call_apps;
  call_apps.apps = {user_app("u-aaaaaaaa", "Chat", {"chat"}),
                    user_app("u-bbbbbbbb", "Web chat", {"webchat"}, true)};
  call_apps.behaviour = {{"teams", B::Off}, {"u-bbbbbbbb", B::Record}, {"u-gone0000", B::Off}};
  call_apps.ignored = {"firefox", "zoom.exe"};
  call_apps.new_apps = B::Ask;
  const auto view = view_of(call_apps);

  EXPECT_EQ(behaviour_for(view, 0), B::Ask);  // the default behaviour
  EXPECT_EQ(behaviour_for(view, 1), B::Off);
  EXPECT_EQ(behaviour_for(view, 15), B::Ask); // a user app without one
  EXPECT_EQ(behaviour_for(view, 16), B::Record);
  EXPECT_EQ(view.behaviours.size(), 2u);      // the unknown key is dropped

  const CallAppMask builtin = (CallAppMask{1} << 15) - 1;
  // Built-in keys drop out; ignored process ids do not count.
  EXPECT_EQ(enabled_app_mask(view), (builtin & ~bits({6})) | bits({15, 16}));
  EXPECT_EQ(browser_app_mask(view, ~CallAppMask{0}), bits({4, 5, 6, 7, 8, 9, 13, 14, 16}));
  EXPECT_EQ(browser_app_mask(view, bits({0, 4, 17})), bits({4})); // 17 is in no view
  EXPECT_EQ(apps_for_join_platform(~CallAppMask{0}, "teams"), bits({1}));
  EXPECT_EQ(apps_for_join_platform(bits({1, 2, 10}), "slack"), bits({10}));
  EXPECT_EQ(join_platform_of("Teams"), std::nullopt); // display names, not short ones
}

TEST(KnownCallApps, LabelsOfIndexes) {
  auto registry = std::make_shared<UserAppRegistry>();
  settings::CallAppsSettings earlier;
  earlier.apps = {user_app("u-gone0000", "Gone", {}), user_app("u-kept0000", "Kept", {})};
  (void)build_known_apps_view(earlier, registry);
  settings::CallAppsSettings now;
  now.apps = {user_app("u-kept0000", "Kept", {})};
  const auto view = build_known_apps_view(now, registry);

  ASSERT_EQ(view.custom.size(), 1u);
  EXPECT_EQ(view.custom[0].index, 16u); // the key keeps its index
  EXPECT_EQ(app_label_in_list(view, 1), "Microsoft Teams");
  EXPECT_EQ(app_label_in_list(view, 16), "Kept");
  EXPECT_EQ(app_label_in_list(view, 15), "u-gone0000"); // the registry's key
  EXPECT_EQ(app_label_in_list(view, 17), "unknown");
  EXPECT_EQ(known_app_label(registry.get(), 3), "apple-call");
  EXPECT_EQ(known_app_from_key(view, "u-kept0000"), 16u);
  EXPECT_EQ(known_app_from_key(view, "Zoom"), std::nullopt); // keys, not names

  EXPECT_TRUE(label_is_browser("Google Chrome Canary"));
  EXPECT_TRUE(label_is_browser("Chromium"));
  EXPECT_TRUE(label_is_browser("Safari"));
  EXPECT_FALSE(label_is_browser("Microsoft Teams"));
  EXPECT_FALSE(label_is_browser("Kept"));
}

TEST(KnownCallApps, RegistryRunsOutAfter49Keys) {
  vorma::testing::LogCapture logs;
  auto registry = std::make_shared<UserAppRegistry>();
  // Keys of apps deleted earlier in the run still hold their places.
  for (int i = 0; i < 48; ++i)
    (void)registry->register_key(fmt::format("u-old{:05}", i));
  settings::CallAppsSettings call_apps;
  call_apps.apps = {user_app("u-49th0000", "Forty-ninth", {"p49"}),
                    user_app("u-50th0000", "Fiftieth", {"p50"})};
  call_apps.behaviour["u-50th0000"] = B::Off;
  const auto view = build_known_apps_view(call_apps, registry);

  ASSERT_EQ(view.custom.size(), 1u);
  EXPECT_EQ(view.custom[0].index, 63u);
  EXPECT_EQ(describe(classify_app_process(view, "p50")), "unknown");
  EXPECT_TRUE(view.behaviours.empty()); // the 50th key resolves to no index
  EXPECT_TRUE(logs.contains("call apps: no id left key=u-50th0000"));
}

TEST(KnownCallApps, OnlyTheFirst48UserAppsAreConsidered) {
  settings::CallAppsSettings call_apps;
  for (int i = 0; i < 49; ++i)
    call_apps.apps.push_back(user_app(fmt::format("u-{:08}", i), "N", {fmt::format("p{}", i)}));
  const auto view = view_of(call_apps);
  EXPECT_EQ(view.custom.size(), 48u);
  EXPECT_EQ(describe(classify_app_process(view, "p48")), "unknown");
}

TEST(KnownCallApps, WiderForms) {
  struct Case {
    const char* id;
    std::optional<std::string> wider;
  };
  const Case cases[] = {
      {"us.zoom.xos", "us.zoom"},
      {"com.example.meet.desktop", "com.example.meet"},
      {"zoom.exe", std::nullopt},                 // one part left
      {"teams", std::nullopt},                    // no "."
      {"a..b", std::nullopt},                     // one non-empty part
      {"com.google.chrome.canary", std::nullopt}, // the wider id ships with Chrome
  };
  for (const auto& c : cases)
    EXPECT_EQ(wider_id(c.id), c.wider) << c.id;
}

AppList list_of(std::initializer_list<AppIndex> apps) {
  AppList list;
  for (auto app : apps)
    list.push(app);
  return list;
}

TEST(KnownCallApps, OrdersFromMasks) {
  KnownAppsView view;
  view.custom.push_back({"u-aaaaaaaa", "Aardvark", true, 15, {}});
  view.custom.push_back({"u-bbbbbbbb", "Beta", false, 16, {}});
  // Non-browsers first, then display names in byte order.
  EXPECT_EQ(order_from_mask(view, bits({0, 4, 5, 15, 16, 1})), list_of({16, 1, 0, 15, 5, 4}));
  EXPECT_EQ(order_from_mask(view, 0).count(), 0u);

  AppList order = list_of({3, 1});
  app_order_insert(order, 1);
  app_order_insert(order, 7);
  EXPECT_EQ(order, list_of({3, 1, 7}));
}

TEST(KnownCallApps, LinkedAppKeepsItsPlaceAfterLeaving) {
  struct Case {
    const char* name;
    session::CallLink link;
    AppList on_mic;
    AppList shown_before;
    AppList shown_after;
  };
  using session::CallLinkApp;
  const Case cases[] = {
      {"not bound", session::CallLinkNone{}, list_of({2, 1}), list_of({1, 0, 2}), list_of({2, 1})},
      {"bound and present", CallLinkApp{0, true}, list_of({2}), list_of({0, 2}), list_of({2})},
      {"left, was shown", CallLinkApp{0, false}, list_of({3, 2, 1}), list_of({1, 0, 2}),
       list_of({1, 0, 3, 2})},
      {"left, never shown", CallLinkApp{0, false}, list_of({2, 1}), list_of({2}),
       list_of({2, 1, 0})},
      {"marked gone but on the mic", CallLinkApp{0, false}, list_of({0, 2}), list_of({2, 0}),
       list_of({0, 2})},
  };
  for (const auto& c : cases) {
    session::CallTracking call;
    call.link = c.link;
    call.on_mic = c.on_mic;
    call.shown_apps = c.shown_before;
    update_app_order(call);
    EXPECT_EQ(call.shown_apps, c.shown_after) << c.name;
  }
}

} // namespace
} // namespace vorma::app::recording
