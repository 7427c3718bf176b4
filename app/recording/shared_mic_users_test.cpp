/*
 * Checks how the set of apps using the microphone is ordered, stored and published. The ordering
 * tests feed a previous order and the apps present now into pure functions and compare the
 * resulting lists. The store tests drive one shared object through claim, settle, store and forget
 * steps, where each step depends on the prompted apps and remembered prompts that earlier steps
 * left behind. The last test goes through an application handle, from a list of processes to the
 * view that readers get, and back to an empty view.
 */
#include "app/recording/shared_mic_users.h"

#include <limits>

#include <gtest/gtest.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/recording/outlook.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::recording {
namespace {

using session::app_bit;

// The lookup result is dereferenced unchecked, so the key must be one of the built-in apps.
AppIndex builtin(std::string_view key) { return static_cast<AppIndex>(*known_app_index(key)); }

AppList list_of(std::initializer_list<AppIndex> apps) {
  AppList list;
  for (auto app : apps)
    list.push(app);
  return list;
}

// Goes through a list, but the resulting set keeps membership only. The order in which a test
// writes the apps here has no influence on the expected order.
AppSet set_of(std::initializer_list<AppIndex> apps) { return app_set_of_list(list_of(apps)); }

TEST(RecentAppsOrder, KeptAppsStayNewOnesFollowDedicatedFirst) {
  const AppIndex zoom = builtin("zoom"), teams = builtin("teams"), chrome = builtin("chrome");
  const CallAppCatalogue apps;
  struct Case {
    const char* name;
    AppList previous;
    AppSet present;
    AppList expected;
  };
  // The Chrome and Teams rows differ only in the previous order. With none, the dedicated app
  // leads, giving Teams then Chrome; with Chrome already listed, Chrome keeps its place and Teams
  // is appended. An app that left loses its place, so Zoom comes back at the end.
  const Case cases[] = {
      {"Zoom present, then Chrome arrives", list_of({zoom}), set_of({zoom, chrome}),
       list_of({zoom, chrome})},
      {"Zoom left", list_of({zoom, chrome}), set_of({chrome}), list_of({chrome})},
      {"Zoom returns and goes to the end", list_of({chrome}), set_of({zoom, chrome}),
       list_of({chrome, zoom})},
      {"Teams and Chrome together", AppList{}, set_of({teams, chrome}), list_of({teams, chrome})},
      {"Chrome kept before an arriving Teams", list_of({chrome}), set_of({teams, chrome}),
       list_of({chrome, teams})},
      {"nobody", list_of({zoom}), 0, AppList{}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(recent_apps_order(c.previous, c.present, apps), c.expected) << c.name;
}

TEST(RecentAppsOrder, UserAppsSortByTheirFlagAndName) {
  CallAppCatalogue apps;
  // The third field is the browser flag and the last one the index that the sets and lists below
  // use. Alpha Web sorts first by name but carries the flag, so Zulu Desk (16) still goes ahead of
  // it.
  apps.custom.push_back({"u-web", "Alpha Web", true, 15});
  apps.custom.push_back({"u-desk", "Zulu Desk", false, 16});
  const AppIndex chrome = builtin("chrome");
  // Dedicated apps before browsers, then display names ("Alpha Web" < "Chrome").
  EXPECT_EQ(recent_apps_order(AppList{}, set_of({15, 16, chrome}), apps),
            list_of({16, 15, chrome}));
}

TEST(OrderMicUsers, RecomputesOnlyTheOrder) {
  const AppIndex zoom = builtin("zoom"), chrome = builtin("chrome");
  MicUsers users;
  users.apps = set_of({zoom, chrome});
  users.entries = {{"Google Chrome", chrome}, {"Zoom", zoom}};
  users.unknown = {"mystery"};
  users.unknown_count = 1;
  users.order = list_of({zoom, chrome});
  // The previous order holds only Chrome, so Chrome stays first and Zoom is appended, the reverse
  // of the order stored in the input.
  const auto ordered = order_mic_users(list_of({chrome}), users, CallAppCatalogue{});
  EXPECT_EQ(ordered.order, list_of({chrome, zoom}));
  // Copying the new order into the input lets one comparison of the whole struct prove that
  // entries, unknown names and the count came through unchanged.
  users.order = ordered.order;
  EXPECT_EQ(ordered, users);
}

class SharedMicUsersStore : public ::testing::Test {
protected:
  static SharedMicUsers::View view_of(AppList order) {
    SharedMicUsers::View view;
    view.order = order;
    return view;
  }
  SharedMicUsers users_;
};

TEST_F(SharedMicUsersStore, ClaimAnswersOnlyAppsNotYetPrompted) {
  users_.store(view_of(list_of({0, 1, 4})));
  EXPECT_EQ(users_.claim_prompt_apps(app_bit(0) | app_bit(1)), app_bit(0) | app_bit(1));
  // App 1 was claimed by the call before, so only app 4 is answered. Claiming also marks, which is
  // why the same request gives a smaller answer the second time.
  EXPECT_EQ(users_.claim_prompt_apps(app_bit(1) | app_bit(4)), app_bit(4));
  EXPECT_EQ(users_.claim_prompt_apps(app_bit(0)), 0u);
  EXPECT_EQ(users_.prompted(), app_bit(0) | app_bit(1) | app_bit(4));
}

TEST_F(SharedMicUsersStore, StoreForgetsPromptsOfAppsThatLeft) {
  users_.store(view_of(list_of({0, 1, 4})));
  (void)users_.claim_prompt_apps(app_bit(0) | app_bit(1) | app_bit(4));
  users_.settle_prompt(app_bit(0), true, "m-zoom");
  users_.settle_prompt(app_bit(1) | app_bit(4), true, "m-both");

  // Only app 4 is still present. The prompt for app 0 alone goes, while the one for apps 1 and 4
  // stays with its full set, not trimmed to app 4.
  users_.store(view_of(list_of({4})));
  EXPECT_EQ(users_.prompted(), app_bit(4));
  EXPECT_EQ(users_.prompts(),
            (std::vector<std::pair<AppSet, std::string>>{{app_bit(1) | app_bit(4), "m-both"}}))
      << "a prompt stays while one of its apps is still prompted";

  // App 4 leaves, so the last prompt goes too. App 0 is back, but the store before this one
  // already dropped its mark.
  users_.store(view_of(list_of({0})));
  EXPECT_EQ(users_.prompted(), 0u);
  EXPECT_TRUE(users_.prompts().empty());
  EXPECT_EQ(users_.claim_prompt_apps(app_bit(0)), app_bit(0)) << "a returning app is new again";
}

TEST_F(SharedMicUsersStore, SettleRemembersShownPromptsOrReleasesTheirApps) {
  (void)users_.claim_prompt_apps(app_bit(1) | app_bit(4));
  users_.settle_prompt(app_bit(1), true, "m1");
  // Shown without a meeting id: there is nothing to remember, yet app 4 stays prompted.
  users_.settle_prompt(app_bit(4), true, std::nullopt);
  EXPECT_EQ(users_.prompts(), (std::vector<std::pair<AppSet, std::string>>{{app_bit(1), "m1"}}));
  users_.settle_prompt(app_bit(0), true, "m9");
  EXPECT_EQ(users_.prompts().size(), 1u) << "an app no longer prompted is not remembered";
  // Not shown, so app 4 is released and only app 1 remains prompted.
  users_.settle_prompt(app_bit(4), false, std::nullopt);
  EXPECT_EQ(users_.prompted(), app_bit(1));
}

TEST_F(SharedMicUsersStore, ForgettingAMeetingDropsOnlyItsPromptsInOrder) {
  (void)users_.claim_prompt_apps(app_bit(0) | app_bit(1) | app_bit(4));
  users_.settle_prompt(app_bit(0), true, "m1");
  users_.settle_prompt(app_bit(1), true, "m2");
  users_.settle_prompt(app_bit(4), true, "m1");
  users_.settle_prompt(app_bit(0) | app_bit(4), true, "m3");

  // The two entries for m1 are not neighbours. Both must go, and m2 and m3 must keep their
  // relative order.
  users_.forget_prompts_for("m1");
  EXPECT_EQ(users_.prompts(), (std::vector<std::pair<AppSet, std::string>>{
                                  {app_bit(1), "m2"}, {app_bit(0) | app_bit(4), "m3"}}));
  EXPECT_EQ(users_.prompted(), app_bit(0) | app_bit(1) | app_bit(4))
      << "the apps stay prompted: the same call is not offered again";
  users_.forget_prompts_for("m");
  EXPECT_EQ(users_.prompts().size(), 2u) << "ids are compared whole";
}

TEST_F(SharedMicUsersStore, EveryStoreRaisesTheSignal) {
  EXPECT_FALSE(users_.changed.take());
  users_.store(view_of(list_of({0})));
  EXPECT_TRUE(users_.changed.take());
  users_.store(view_of(list_of({0})));
  EXPECT_TRUE(users_.changed.take()) << "even when nothing changed";
}

TEST_F(SharedMicUsersStore, EndpointTellsAbsentFromUnknownEndpoint) {
  auto view = view_of(list_of({0, 1}));
  view.endpoint_of[0] = "alsa_input.usb";
  users_.store(view);
  EXPECT_EQ(users_.app_mask(), app_bit(0) | app_bit(1));
  // The outer optional says whether the app is on the microphone, the inner one whether its
  // endpoint is known. App 1 is listed without an endpoint, so it answers an engaged outer value
  // with nothing inside; app 4 is not listed and answers nothing at all.
  EXPECT_EQ(users_.call_app_endpoint(0),
            std::make_optional(std::optional<std::string>("alsa_input.usb")));
  EXPECT_EQ(users_.call_app_endpoint(1), std::make_optional(std::optional<std::string>()));
  EXPECT_EQ(users_.call_app_endpoint(4), std::nullopt);
}

class PublishMicUsers : public ::testing::Test {
protected:
  shell::testing::FakeShell shell_;
  Runtime runtime_{1, 1};
  // Built from the two members above, so it must stay declared after them.
  AppHandle app_{shell_, runtime_};
};

TEST_F(PublishMicUsers, MapsEachCallAppToTheEndpointOfItsLastProcess) {
  const CallAppCatalogue catalogue;
  const auto index_of = [&](std::string_view id) -> std::optional<AppIndex> {
    const AppClass kind = classify_app_process(catalogue, id);
    if (const auto* app = std::get_if<AppCallApp>(&kind)) return app->index;
    return std::nullopt;
  };
  const auto zoom = index_of("zoom"), chrome = index_of("chrome");
  ASSERT_TRUE(zoom && chrome);
  ASSERT_EQ(index_of("zoom.real"), zoom) << "the fixture needs two processes of one app";
  ASSERT_EQ(index_of("mystery-tool"), std::nullopt);

  MicUsers users;
  users.order = list_of({*zoom, *chrome});
  // 2^33 does not fit in 32 bits. Plain truncation would give 0, so the expected maximum below
  // shows that the published count is clamped.
  users.unknown_count = std::uint64_t{1} << 33;
  // Both zoom and zoom.real belong to the same app, and the later entry wins: src-d replaces
  // src-a. The unknown tool gets no endpoint entry.
  publish_mic_users(
      app_, users,
      {{"chrome", "src-b"}, {"mystery-tool", "src-c"}, {"zoom", "src-a"}, {"zoom.real", "src-d"}});

  const auto view = shared_mic_users(app_)->view();
  EXPECT_EQ(view.order, users.order);
  EXPECT_EQ(view.unknown_count, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(view.endpoint_of,
            (std::map<AppIndex, std::string>{{*zoom, "src-d"}, {*chrome, "src-b"}}));

  clear_mic_users(app_);
  EXPECT_EQ(shared_mic_users(app_)->view(), SharedMicUsers::View{});
}

} // namespace
} // namespace vorma::app::recording
