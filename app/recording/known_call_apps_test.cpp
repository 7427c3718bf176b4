#include "app/recording/known_call_apps.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace vorma::app::recording {
namespace {

CallAppCatalogue catalogue() {
  CallAppCatalogue apps;
  apps.custom.push_back({"jitsi-desktop", "Jitsi", true, 15});
  apps.registered_keys[16] = "gone-app";
  return apps;
}

TEST(KnownCallApps, KeysAndLabelsOfBuiltInAndUserApps) {
  const auto apps = catalogue();
  EXPECT_EQ(known_app_from_key(apps, "teams"), 1u);
  EXPECT_EQ(known_app_from_key(apps, "jitsi-desktop"), 15u);
  EXPECT_EQ(known_app_from_key(apps, "Zoom"), std::nullopt); // keys, not names
  EXPECT_EQ(app_label_in_list(apps, 1), "Microsoft Teams");
  EXPECT_EQ(app_label_in_list(apps, 15), "Jitsi");
  EXPECT_EQ(app_label_in_list(apps, 16), "gone-app");
  EXPECT_EQ(app_label_in_list(apps, 17), "unknown");
  EXPECT_EQ(known_call_apps().size(), 15u);
  EXPECT_EQ(known_app_aliases().size(), 37u);
}

TEST(KnownCallApps, BuiltInKeysAreExactAndUnique) {
  std::set<std::string_view> keys;
  for (const auto& app : known_call_apps())
    keys.insert(app.key);
  EXPECT_EQ(keys.size(), 15u);
  EXPECT_EQ(known_app_index("comet"), 14u);
  EXPECT_TRUE(is_builtin_call_app("apple-call"));
  EXPECT_FALSE(is_builtin_call_app("Teams"));
  EXPECT_FALSE(is_builtin_call_app("jitsi-desktop")); // a user's app is not built in
}

TEST(KnownCallApps, EveryProcessIdBelongsToOneApp) {
  std::set<std::string_view> seen;
  for (const auto& app : known_call_apps()) {
    for (auto id : app.aliases)
      EXPECT_TRUE(seen.insert(id).second) << id;
    for (auto id : app.linux_ids)
      EXPECT_TRUE(seen.insert(id).second) << id;
  }
  for (const auto& alias : known_app_aliases())
    EXPECT_EQ(known_app_for_process(alias.process), alias.key) << alias.process;
}

TEST(KnownCallApps, ProcessListsHoldAliasesAndLinuxNames) {
  struct Case {
    const char* process;
    std::optional<std::string_view> key;
  };
  const Case cases[] = {
      {"zoom.exe", "zoom"},
      {"zoom", "zoom"},
      {"teams-for-linux", "teams"},
      {"ciscocollabhost", "webex"},
      {"firefox-esr", "firefox"},
      {"org.mozilla.firefox", "firefox"},
      {"skypeforlinux", "skype"},
      {"msedge", "edge"},
      {"com.apple.facetime", "apple-call"},
      {"Zoom.exe", std::nullopt}, // callers lower-case first
      {" zoom", std::nullopt},    // and trim
      {"java", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(known_app_for_process(c.process), c.key) << c.process;
}

TEST(KnownCallApps, AliasesLeaveOutLinuxNames) {
  for (const auto& alias : known_app_aliases()) {
    EXPECT_NE(alias.process, "firefox-esr");
    EXPECT_NE(alias.process, "zoom");
  }
  EXPECT_EQ(known_app_aliases().front().process, "zoom.exe");
  EXPECT_EQ(known_app_aliases().back().key, "comet");
}

CallAppMask bits(std::initializer_list<unsigned> indexes) {
  CallAppMask mask = 0;
  for (auto i : indexes)
    mask |= CallAppMask{1} << i;
  return mask;
}

TEST(KnownCallApps, MasksForCallLinks) {
  auto apps = catalogue();
  apps.custom.push_back({"u-chat", "Chat", false, 17});
  const std::vector<std::string> ignored = {"zoom", "firefox", "chrome.exe"};
  const CallAppMask all_builtin = (CallAppMask{1} << 15) - 1;
  // Built-in keys among the ignored entries drop out; process ids do not count;
  // user apps are always in; an index registered without an entry is not.
  EXPECT_EQ(enabled_app_mask(apps, ignored), (all_builtin & ~bits({0, 6})) | bits({15, 17}));
  EXPECT_EQ(enabled_app_mask(apps, {}), all_builtin | bits({15, 17}));

  EXPECT_EQ(browser_app_mask(apps, ~CallAppMask{0}), bits({4, 5, 6, 7, 8, 9, 13, 14, 15}));
  EXPECT_EQ(browser_app_mask(apps, bits({0, 4, 16, 17})), bits({4}));

  EXPECT_EQ(apps_for_join_platform(~CallAppMask{0}, "teams"), bits({1}));
  EXPECT_EQ(apps_for_join_platform(bits({1, 2, 10}), "slack"), bits({10}));
  EXPECT_EQ(apps_for_join_platform(bits({1, 2}), "zoom"), 0u);
  EXPECT_EQ(apps_for_join_platform(~CallAppMask{0}, "meet"), 0u); // no native app
  EXPECT_EQ(join_platform_of("Webex"), "webex");
  EXPECT_EQ(join_platform_of("Teams"), std::nullopt); // display names, not short ones
}

} // namespace
} // namespace vorma::app::recording
