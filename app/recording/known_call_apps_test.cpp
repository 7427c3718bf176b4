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

} // namespace
} // namespace vorma::app::recording
