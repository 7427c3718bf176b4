/*
 * Checks the path from raw microphone readings to the words shown for them. Readings are gathered
 * into ids with their endpoints, the ids are sorted against a view of known apps, and the result
 * becomes a summary of text, platforms and a flag. The view comes from settings that hold one app
 * of the user's and one ignored id.
 */
#include "app/recording/mic_users.h"

#include <gtest/gtest.h>

#include "app/recording/user_app_registry.h"

namespace vorma::app::recording {
namespace {

using session::app_bit;

// The registry is new on each call, so the user app's index is handed out afresh; the tests read
// it from view.custom instead of assuming a number.
KnownAppsView view_with_user_app() {
  settings::CallAppsSettings call_apps;
  call_apps.apps = {{"u-jitsi0000", "Jitsi", false, {"jitsi-meet"}}};
  call_apps.ignored = {"obs"};
  return build_known_apps_view(call_apps, std::make_shared<UserAppRegistry>());
}

std::vector<AppIndex> order_of(const MicUsers& users) {
  const auto apps = users.order.apps();
  return {apps.begin(), apps.end()};
}

TEST(MicUsersFromRead, GathersEveryIdWithItsEndpoints) {
  // An empty set is an endpoint nobody uses, while a missing set with an error text is one that
  // could not be read; neither may add an id or an endpoint.
  const CaptureRead read = {
      {"mic-b", std::set<std::string>{"zoom", "chrome"}, {}},
      {"mic-broken", std::nullopt, "gone"},
      {"mic-a", std::set<std::string>{"zoom"}, {}},
      {"mic-idle", std::set<std::string>{}, {}},
  };
  const auto users = mic_users_from_read(read);
  EXPECT_EQ(users.ids, (std::set<std::string>{"chrome", "zoom"}));
  // Endpoints in the reading's order; a failed endpoint adds nothing.
  EXPECT_EQ(users.endpoints_of.at("zoom"), (std::vector<std::string>{"mic-b", "mic-a"}));
  EXPECT_EQ(users.endpoints_of.at("chrome"), std::vector<std::string>{"mic-b"});
  EXPECT_EQ(users.endpoints_of.size(), 2u);
}

TEST(ClassifyMicUsers, SortsIdsIntoCallAppsUnknownAndIgnored) {
  const auto view = view_with_user_app();
  const std::size_t jitsi = view.custom.at(0).index;
  struct Case {
    const char* name;
    std::set<std::string> ids;
    std::vector<MicUserEntry> entries;
    std::vector<AppIndex> order;
    std::set<std::string> unknown;
    bool custom;
  };
  // Entries keep one item per id, the order one per app: zoom and us.zoom.zoom give two Zoom
  // entries but the order {0}. The order is not by index either, as the user app comes before
  // index 1.
  const Case cases[] = {
      {"nobody", {}, {}, {}, {}, false},
      // Entries follow the ids' byte order; the order puts dedicated apps first.
      {"browser and dedicated app",
       {"zoom", "chrome"},
       {{"Google Chrome", 4}, {"Zoom", 0}},
       {0, 4},
       {},
       false},
      {"ignored ids vanish, others are unknown",
       {"obs", "pavucontrol", "recorder"},
       {},
       {},
       {"recorder"},
       false},
      {"a user call app",
       {"jitsi-meet", "teams"},
       {{"Jitsi", static_cast<AppIndex>(jitsi)}, {"Microsoft Teams", 1}},
       {static_cast<AppIndex>(jitsi), 1},
       {},
       true},
      {"two ids of one app", {"zoom", "us.zoom.zoom"}, {{"Zoom", 0}, {"Zoom", 0}}, {0}, {}, false},
  };
  for (const auto& c : cases) {
    const auto users = classify_mic_users(view, c.ids);
    EXPECT_EQ(users.entries, c.entries) << c.name;
    AppSet mask = 0;
    for (const auto& entry : c.entries)
      mask |= app_bit(entry.app);
    EXPECT_EQ(users.apps, mask) << c.name;
    EXPECT_EQ(order_of(users), c.order) << c.name;
    EXPECT_EQ(users.unknown, c.unknown) << c.name;
    EXPECT_EQ(users.unknown_count, c.unknown.size()) << c.name;
    EXPECT_EQ(users.custom_present, c.custom) << c.name;
  }
}

TEST(SummariseAppLabels, TextPlatformsAndFlag) {
  struct Case {
    std::vector<std::string> labels;
    bool unknown;
    AppSummary summary;
  };
  // Labels come out sorted and without repeats, and unknown follows them or stands alone. The flag
  // is true in the rows with an unknown process or a browser, not for a label that merely has no
  // platform.
  const Case cases[] = {
      {{}, false, {"none", {}, false}},
      {{}, true, {"unknown", {}, true}},
      {{"Zoom", "Google Chrome"}, false, {"Google Chrome,Zoom", {"zoom"}, true}},
      {{"Slack", "Webex", "Microsoft Teams", "Slack"},
       false,
       {"Microsoft Teams,Slack,Webex", {"slack", "teams", "webex"}, false}},
      {{"Zoom"}, true, {"Zoom,unknown", {"zoom"}, true}},
      // Neither a join-link platform nor a browser.
      {{"Discord", "Teams"}, false, {"Discord,Teams", {}, false}},
      {{"Firefox"}, false, {"Firefox", {}, true}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(summarise_app_labels(c.labels, c.unknown), c.summary) << c.summary.text;
}

TEST(DescribeDetectedApps, UnknownProcessesAndUserAppsSayUnknown) {
  const auto view = view_with_user_app();
  EXPECT_EQ(describe_detected_apps(classify_mic_users(view, {"zoom", "chrome"})),
            (AppSummary{"Google Chrome,Zoom", {"zoom"}, true}));
  EXPECT_EQ(describe_detected_apps(classify_mic_users(view, {"teams", "recorder"})),
            (AppSummary{"Microsoft Teams,unknown", {"teams"}, true}));
  // A user app is known by its label but has no platform, so the text gains unknown and the flag
  // is set although no id was left unclassified.
  EXPECT_EQ(describe_detected_apps(classify_mic_users(view, {"jitsi-meet"})),
            (AppSummary{"Jitsi,unknown", {}, true}));
  EXPECT_EQ(describe_detected_apps(classify_mic_users(view, {"slack"})),
            (AppSummary{"Slack", {"slack"}, false}));
}

TEST(AppSetText, KeysInIndexOrder) {
  const auto view = view_with_user_app();
  const auto jitsi = static_cast<AppIndex>(view.custom.at(0).index);
  EXPECT_EQ(app_set_text(view, 0), "none");
  // Bits 4 and 0 make the set 17; the text walks up from the lowest index, so zoom precedes chrome
  // however the bits were combined.
  EXPECT_EQ(app_set_text(view, app_bit(4) | app_bit(0)), "zoom,chrome");
  EXPECT_EQ(app_set_text(view, app_bit(1) | app_bit(jitsi)), "teams,u-jitsi0000");
}

} // namespace
} // namespace vorma::app::recording
