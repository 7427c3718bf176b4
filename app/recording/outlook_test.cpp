/*
 * Checks the outlook rules from the bottom up: labels and ranking of apps, the hold and offer
 * rules, the JSON text, then the tracking of microphone observations and the user's pick. Most
 * tests work on a plain SessionState that go_live_with turns into a live recording, so no lock or
 * event is involved. The later ones go through SessionRegistry and an AppHandle with a fake shell,
 * where the session lock, the emitted events and the revision count matter. The revision ties the
 * parts together: it goes up by one for each outlook built and stays put when nothing is built.
 */
#include "app/recording/outlook.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/recording/user_app_registry.h"
#include "app/session/session.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::recording {
namespace {

using session::app_bit;
using session::CallLinkApp;
using session::CallLinkNone;
using session::CallLinkWaiting;
using session::SessionState;

// Bit positions in an AppSet as well as catalogue indices. The order of the numbers matters to the
// ranking as a last tie-break, so the expectations below depend on these values.
constexpr AppIndex kZoom = 0, kTeams = 1, kChrome = 4, kFirefox = 6, kEdge = 8, kSlack = 10;

// Pushes in argument order, which the tests rely on: an AppList is ordered, unlike an AppSet, and
// the order shows up in the "apps" array of the payload.
AppList list_of(std::initializer_list<AppIndex> apps) {
  AppList list;
  for (auto app : apps)
    list.push(app);
  return list;
}

// Three user apps chosen for their labels: 15 and 16 share "Jitsi" but differ in the browser flag,
// and "Jit" at 17 is a prefix of it. That lets the ranking tests separate the browser rule from
// the label rule.
CallAppCatalogue user_apps() {
  CallAppCatalogue apps;
  apps.custom.push_back({"jitsi", "Jitsi", false, 15});
  apps.custom.push_back({"jitsi-web", "Jitsi", true, 16});
  apps.custom.push_back({"jit", "Jit", false, 17});
  // Index 18 keeps its key after its app is gone from the settings.
  auto registry = std::make_shared<UserAppRegistry>();
  // The registration order has to match the indices above: the fourth key has to land on 18, one
  // past the last entry in the custom list, for the lookup of a removed app to work.
  for (auto key : {"jitsi", "jitsi-web", "jit", "gone-app"})
    (void)registry->register_key(key);
  apps.registry = registry;
  return apps;
}

// Makes `state` live as meeting "m1" with call tracking starting from `link`.
std::uint64_t go_live_with(SessionState& state, CallLink link, AppSet other = 0,
                           std::uint8_t kind = session::kProvenanceCallDetection) {
  // The link reaches the tracking through the start provenance, the way a real start passes it,
  // rather than being written into the state afterwards. The state must be idle, so each test case
  // needs a fresh one.
  session::StartProvenance provenance;
  provenance.link = link;
  provenance.other_call_apps = other;
  provenance.kind = kind;
  EXPECT_TRUE(session::begin_if_idle(state, session::StartRequest{}, provenance));
  session::GoLive live;
  live.meeting_id = "m1";
  // This start time comes back in later expectations: as the offer time when an app is already on
  // the microphone, and as "at" of a restarted or resumed session.
  live.now = 1000;
  live.tracking_handle = session::TrackingHandle{1, 2};
  return session::go_live(state, live);
}

TEST(OutlookApps, LabelsKeysAndNamesOfBuiltInAndUserApps) {
  const auto apps = user_apps();
  // The label is the full product name, while the outlook entry below carries the short one.
  // Ranking uses the former, display the latter.
  EXPECT_EQ(call_app_label(apps, kTeams), std::pair(false, std::string("Microsoft Teams")));
  EXPECT_EQ(outlook_app(apps, kTeams), (OutlookApp{"teams", "Teams", false}));
  EXPECT_EQ(outlook_app(apps, kChrome), (OutlookApp{"chrome", "Chrome", true}));
  EXPECT_EQ(outlook_app(apps, 16), (OutlookApp{"jitsi-web", "Jitsi", true}));
  // An index whose entry is gone keeps its registered key as key and label.
  EXPECT_EQ(outlook_app(apps, 18), (OutlookApp{"gone-app", "gone-app", false}));
  // Index 40 has neither a catalogue entry nor a registered key, so both key and name fall back to
  // "unknown".
  EXPECT_EQ(outlook_app(apps, 40), (OutlookApp{"unknown", "unknown", false}));
}

TEST(OutlookApps, DetectedCallAppPrefersDedicatedAppsThenLabelOrderThenLowerIndex) {
  const auto apps = user_apps();
  struct Case {
    const char* name;
    AppSet set;
    std::optional<AppIndex> expected;
  };
  // The sets are picked so that one rule decides each. With Teams, Slack and Zoom, the full label
  // "Microsoft Teams" sorts first, though the short name "Teams" would not. In the prefix case
  // "Jit" beats "Jitsi" even though its index 17 is higher than 15, so the label counts before the
  // index.
  const Case cases[] = {
      {"empty set", 0, std::nullopt},
      {"dedicated app before browser", app_bit(kTeams) | app_bit(kChrome), kTeams},
      {"browsers by label", app_bit(kChrome) | app_bit(kEdge), kChrome},
      {"dedicated apps by full label", app_bit(kTeams) | app_bit(kSlack) | app_bit(kZoom), kTeams},
      {"user app sorts by its name", app_bit(kZoom) | app_bit(15), 15},
      {"a prefix label comes first", app_bit(15) | app_bit(17), 17},
      {"user browser after dedicated", app_bit(16) | app_bit(kZoom), kZoom},
      {"browser user app by label", app_bit(16) | app_bit(kFirefox), kFirefox},
      {"single bit", app_bit(kEdge), kEdge},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detected_call_app(apps, c.set), c.expected) << c.name;

  // Same label, same browser flag, and the higher index is pushed first. The answer 19 therefore
  // comes from the index and not from the position in the custom list.
  CallAppCatalogue twins;
  twins.custom.push_back({"b", "Same", false, 20});
  twins.custom.push_back({"a", "Same", false, 19});
  EXPECT_EQ(detected_call_app(twins, app_bit(19) | app_bit(20)), 19) << "full tie: lower index";
}

TEST(OutlookRules, HoldRuleNeedsABarelySpokenCall) {
  struct Case {
    const char* name;
    void (*set)(SessionState&);
    bool hold;
  };
  // The cases sit on both sides of each limit: one departure, one system word and 39 microphone
  // words are still held, while 2, 2 and 40 are not. Passing a single limit is enough to end the
  // hold.
  const Case cases[] = {
      {"quiet call", [](SessionState&) {}, true},
      {"one departure", [](SessionState& s) { s.call.departures = 1; }, true},
      {"second departure", [](SessionState& s) { s.call.departures = 2; }, false},
      {"one system word", [](SessionState& s) { s.system_words = 1; }, true},
      {"two system words", [](SessionState& s) { s.system_words = 2; }, false},
      {"39 mic words", [](SessionState& s) { s.mic_words = 39; }, true},
      {"40 mic words", [](SessionState& s) { s.mic_words = 40; }, false},
      {"hold flag", [](SessionState& s) { s.hold_flag = 1; }, false},
      {"other call app on mic",
       [](SessionState& s) {
         // Another call app blocks the hold when it is both in this set and on the microphone. The
         // next case keeps the set but puts a different app on the microphone, and the hold
         // stands.
         s.call.other_call_apps = app_bit(kSlack);
         s.call.on_mic = list_of({kSlack});
       },
       false},
      {"other call app off mic",
       [](SessionState& s) {
         s.call.other_call_apps = app_bit(kSlack);
         s.call.on_mic = list_of({kChrome});
       },
       true},
  };
  for (const auto& c : cases) {
    // The state is not live here: hold_rule reads the counters and the call tracking without
    // asking for a meeting.
    SessionState state;
    c.set(state);
    EXPECT_EQ(hold_rule(state), c.hold) << c.name;
  }
}

TEST(OutlookRules, OfferFromFollowsLinkChoiceAndUnknownApps) {
  struct Case {
    const char* name;
    CallLink link;
    std::uint8_t choice;
    bool auto_stopping;
    AppList on_mic;
    std::uint32_t unknown;
    std::optional<double> unknown_since;
    std::optional<double> offer_from;
  };
  // With a call app on the microphone the offer starts at the live time, 1000. With unclassified
  // apps alone it starts 45 seconds after the first sighting: 500 gives 545 and 10 gives 55.
  // Choice 0 is the stored pick of no link; it silences the offer for an unlinked recording but
  // not for a waiting one. A linked app or a recording that is stopping by itself gets no offer.
  const Case cases[] = {
      {"none with an app on mic", CallLinkNone{}, 2, false, list_of({kZoom}), 0, {}, 1000.0},
      {"none, unknown apps since T", CallLinkNone{}, 2, false, {}, 2, 500.0, 545.0},
      {"none, unknown count 0", CallLinkNone{}, 2, false, {}, 0, 500.0, std::nullopt},
      {"none, nothing seen", CallLinkNone{}, 2, false, {}, 0, {}, std::nullopt},
      {"user chose none", CallLinkNone{}, 0, false, list_of({kZoom}), 0, {}, std::nullopt},
      {"waiting after choosing none",
       CallLinkWaiting{app_bit(kZoom), 0},
       0,
       false,
       {},
       1,
       10.0,
       55.0},
      {"waiting with an app on mic",
       CallLinkWaiting{app_bit(kZoom), 0},
       2,
       false,
       list_of({kChrome}),
       0,
       {},
       std::nullopt},
      {"linked app", CallLinkApp{kZoom, true}, 2, false, list_of({kZoom}), 1, 10.0, std::nullopt},
      {"auto stopping", CallLinkNone{}, 2, true, list_of({kZoom}), 0, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SessionState state;
    go_live_with(state, c.link);
    // These fields are set after go_live_with so that they override whatever the start put into
    // the tracking.
    state.call.choice = c.choice;
    state.call.auto_stopping = c.auto_stopping;
    state.call.on_mic = c.on_mic;
    state.call.unknown_apps = c.unknown;
    state.call.unknown_apps_since = c.unknown_since;
    auto view = outlook_view(state);
    ASSERT_TRUE(view) << c.name;
    auto outlook = build_outlook({}, *view, 1);
    EXPECT_EQ(outlook.live->offer_from, c.offer_from) << c.name;
  }
}

TEST(OutlookRules, NoViewWithoutLiveMeetingOrValidTracking) {
  SessionState state;
  EXPECT_FALSE(outlook_view(state));
  go_live_with(state, CallLinkNone{});
  EXPECT_TRUE(outlook_view(state));
  // The meeting is still live, but tracking that belongs to another generation must not be shown
  // for it, so the view is empty.
  state.tracking_generation = state.generation - 1;
  EXPECT_FALSE(outlook_view(state));
}

TEST(OutlookJson, KeysInOrderWithLinkSessionAndApps) {
  SessionState state;
  // Without a start provenance the session is reported as "restarted". The default kind of
  // go_live_with would give a null session instead.
  go_live_with(state, CallLinkApp{kTeams, false}, 0, session::kNoProvenance);
  state.call.departures = 2; // no longer held: grace
  state.call.shown_apps = list_of({kTeams, kChrome});
  state.call.unknown_apps = 3;
  auto outlook = build_outlook({}, *outlook_view(state), 7);
  // build_outlook leaves the hold seconds to emit_outlook, which this test bypasses, so the value
  // is set by hand.
  outlook.live->hold_secs = 10;
  // Comparing the dumped text rather than parsed values also pins the key order and the number
  // format, such as 1000.0 for a double.
  EXPECT_EQ(
      to_json(outlook).dump(),
      R"({"meetingId":"m1","generation":1,"revision":7,"live":{"link":{"kind":"app",)"
      R"("app":{"key":"teams","name":"Teams","browser":false},"leaving":"grace"},)"
      R"("apps":[{"key":"teams","name":"Teams","browser":false},)"
      R"({"key":"chrome","name":"Chrome","browser":true}],"unknownApps":3,"offerFrom":null,)"
      R"("session":{"kind":"restarted","at":1000.0},"holdSecs":10,"mic":null,"systemOutput":null}})");

  RecordingOutlook stopped{"m1", 4, 9, std::nullopt};
  EXPECT_EQ(to_json(stopped).dump(),
            R"({"meetingId":"m1","generation":4,"revision":9,"live":null})");
}

TEST(OutlookJson, LinkKinds) {
  struct Case {
    const char* name;
    CallLink link;
    bool resumed;
    const char* link_json;
    const char* session_json;
  };
  // A waiting link names its app when the candidate set holds exactly one; with two candidates
  // "app" is null, not a guess. An app that is off the microphone in an otherwise fresh state
  // passes the hold rule, hence "hold" and not "grace".
  const Case cases[] = {
      {"none", CallLinkNone{}, false, R"({"kind":"none"})", "null"},
      {"waiting on one", CallLinkWaiting{app_bit(kEdge), 0}, true,
       R"({"kind":"waiting","app":{"key":"edge","name":"Edge","browser":true}})",
       R"({"kind":"resumed","at":1000.0})"},
      {"waiting on two", CallLinkWaiting{app_bit(kEdge) | app_bit(kZoom), 0}, false,
       R"({"kind":"waiting","app":null})", "null"},
      {"app on mic", CallLinkApp{kZoom, true}, false,
       R"({"kind":"app","app":{"key":"zoom","name":"Zoom","browser":false},"leaving":"no"})",
       "null"},
      {"app departed, held", CallLinkApp{kZoom, false}, false,
       R"({"kind":"app","app":{"key":"zoom","name":"Zoom","browser":false},"leaving":"hold"})",
       "null"},
  };
  for (const auto& c : cases) {
    SessionState state;
    go_live_with(state, c.link);
    state.call.resumed = c.resumed;
    const auto json = to_json(build_outlook({}, *outlook_view(state), 1));
    EXPECT_EQ(json["live"]["link"].dump(), c.link_json) << c.name;
    EXPECT_EQ(json["live"]["session"].dump(), c.session_json) << c.name;
  }
}

TEST(OutlookRules, ViewChangeTest) {
  SessionState state;
  go_live_with(state, CallLinkApp{kZoom, true});
  const auto base = *outlook_view(state);
  // Having no earlier view counts as a change, so the first view of a recording leads to an
  // outlook.
  EXPECT_TRUE(outlook_view_changed(std::nullopt, base));
  EXPECT_FALSE(outlook_view_changed(base, base));

  struct Case {
    const char* name;
    void (*change)(OutlookView&);
  };
  // Each case alters one part of a copy of the base view. A field added to OutlookView needs a
  // case here, or leaving it out of the comparison would go unnoticed and the front end would keep
  // stale data.
  const Case cases[] = {
      {"generation", [](OutlookView& v) { ++v.tracking_generation; }},
      {"offer", [](OutlookView& v) { v.offer = !v.offer; }},
      {"live since", [](OutlookView& v) { v.live_since += 1; }},
      {"live since not a number",
       [](OutlookView& v) { v.live_since = std::numeric_limits<double>::quiet_NaN(); }},
      {"resumed", [](OutlookView& v) { v.resumed = !v.resumed; }},
      {"hold", [](OutlookView& v) { v.hold = !v.hold; }},
      {"meeting", [](OutlookView& v) { v.meeting_id = "m2"; }},
      {"app on mic",
       [](OutlookView& v) {
         v.link.link = CallLinkApp{kZoom, false};
       }},
      {"linked app",
       [](OutlookView& v) {
         v.link.link = CallLinkApp{kTeams, true};
       }},
      {"other call apps", [](OutlookView& v) { v.link.other_call_apps = app_bit(kSlack); }},
      {"start kind", [](OutlookView& v) { v.link.start_kind = 2; }},
      {"on mic", [](OutlookView& v) { v.on_mic = list_of({kZoom}); }},
      {"shown apps", [](OutlookView& v) { v.shown_apps = list_of({kZoom}); }},
      {"unknown count", [](OutlookView& v) { v.unknown_apps = 1; }},
      {"unknown since", [](OutlookView& v) { v.unknown_apps_since = 3.0; }},
  };
  for (const auto& c : cases) {
    auto next = base;
    c.change(next);
    EXPECT_TRUE(outlook_view_changed(base, next)) << c.name;
  }
  // The comparison uses plain floating-point equality, so a view with a NaN time counts as changed
  // even against itself.
  auto nan = base;
  nan.live_since = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(outlook_view_changed(nan, nan)) << "a NaN never equals itself";
}

TEST(OutlookRules, UnknownAppsStateTakesTheEarliestPresentSighting) {
  const std::vector<UnknownAppSighting> sightings{
      {"a", 9000, true}, {"b", 2000, false}, {"c", 4500, true}};
  // Sighting "b" is the earliest at 2000 ms but is no longer present, so "c" decides: 4500 ms
  // becomes 4.5 seconds.
  EXPECT_EQ(unknown_apps_state(2, sightings).since, 4.5);
  EXPECT_EQ(unknown_apps_state(2, sightings).count, 2u);
  // A count of 0 gives no time even though two sightings are present. The next line is the
  // reverse: a count of 1 whose sole sighting has left.
  EXPECT_FALSE(unknown_apps_state(0, sightings).since);
  EXPECT_FALSE(unknown_apps_state(1, {{"b", 2000, false}}).since);
  // 2^40 has 32 zero low bits, so a plain narrowing cast would give 0 and hide the apps.
  // Saturation gives the largest 32-bit value.
  EXPECT_EQ(unknown_apps_state(std::uint64_t{1} << 40, {}).count,
            std::numeric_limits<std::uint32_t>::max());
}

// The tracking rules for one observation, case by case.
TEST(TrackObservation, TransitionsAndRevisions) {
  struct Case {
    const char* name;
    CallLink link;
    AppSet other;
    AppList before; // on the microphone before the observation
    AppList observed;
    bool re_report;
    Transition transition;
    CallLink link_after;
    std::uint32_t departures;
    bool outlook; // a changed view builds an outlook
  };
  // A departure is counted when a linked app goes from on to off the microphone. A re-report of an
  // app that is already away answers Departed again, but counts nothing and builds no outlook. For
  // a waiting link the second mask holds excluded apps: with Teams excluded, Chrome is linked
  // although Teams ranks higher. An excluded app that leaves the microphone drops out of the mask,
  // so {Teams, Zoom} becomes {Zoom} when Zoom alone is observed.
  const Case cases[] = {
      {"linked app stays", CallLinkApp{kZoom, true}, 0, list_of({kZoom}), list_of({kZoom}), false,
       Transition::Unchanged, CallLinkApp{kZoom, true}, 0, false},
      {"linked app departs",
       CallLinkApp{kZoom, true},
       0,
       list_of({kZoom}),
       {},
       false,
       Transition::Departed,
       CallLinkApp{kZoom, false},
       1,
       true},
      {"departed app returns",
       CallLinkApp{kZoom, false},
       0,
       {},
       list_of({kZoom}),
       false,
       Transition::Returned,
       CallLinkApp{kZoom, true},
       0,
       true},
      {"departed app still away",
       CallLinkApp{kZoom, false},
       0,
       {},
       {},
       false,
       Transition::Unchanged,
       CallLinkApp{kZoom, false},
       0,
       false},
      {"departed app re-reported",
       CallLinkApp{kZoom, false},
       0,
       {},
       {},
       true,
       Transition::Departed,
       CallLinkApp{kZoom, false},
       0,
       false},
      {"re-report of a present app", CallLinkApp{kZoom, true}, 0, list_of({kZoom}),
       list_of({kZoom}), true, Transition::Unchanged, CallLinkApp{kZoom, true}, 0, false},
      {"waiting links the dedicated app",
       CallLinkWaiting{app_bit(kTeams) | app_bit(kChrome), 0},
       app_bit(kTeams) | app_bit(kSlack),
       {},
       list_of({kChrome, kTeams}),
       false,
       Transition::Linked,
       CallLinkApp{kTeams, true},
       0,
       true},
      {"waiting links by label",
       CallLinkWaiting{app_bit(kChrome) | app_bit(kEdge), 0},
       0,
       {},
       list_of({kEdge, kChrome}),
       false,
       Transition::Linked,
       CallLinkApp{kChrome, true},
       0,
       true},
      {"excluded app is skipped",
       CallLinkWaiting{app_bit(kTeams) | app_bit(kChrome), app_bit(kTeams)},
       0,
       {},
       list_of({kTeams, kChrome}),
       false,
       Transition::Linked,
       CallLinkApp{kChrome, true},
       0,
       true},
      {"excluded app off the mic leaves the excluded set",
       CallLinkWaiting{app_bit(kTeams), app_bit(kTeams) | app_bit(kZoom)}, 0, list_of({kZoom}),
       list_of({kZoom}), false, Transition::Unchanged,
       CallLinkWaiting{app_bit(kTeams), app_bit(kZoom)}, 0, true},
      {"waiting, no candidate on mic",
       CallLinkWaiting{app_bit(kTeams), 0},
       0,
       {},
       list_of({kSlack}),
       false,
       Transition::Unchanged,
       CallLinkWaiting{app_bit(kTeams), 0},
       0,
       true},
      {"none ignores apps", CallLinkNone{}, 0, list_of({kZoom}), list_of({kZoom}), false,
       Transition::Unchanged, CallLinkNone{}, 0, false},
  };
  const CallAppCatalogue apps;
  // The base class itself serves as the null form: the apps shown are those on the microphone, in
  // their order.
  CallDetectionHooks hooks;
  for (const auto& c : cases) {
    SessionState state;
    const auto generation = go_live_with(state, c.link, c.other);
    state.call.on_mic = c.before;
    // Brings the shown apps in line with the starting microphone list. Otherwise the first
    // observation would change them and the cases expecting no outlook would get one.
    hooks.update_app_order(state.call, apps);
    // A start value other than 0 shows that the revision is raised from where it stood: 6 with an
    // outlook, 5 without.
    state.outlook_revision = 5;

    MicObservation observation{c.observed, 0};
    auto report = track_observation(state, apps, hooks, observation, {}, c.re_report);
    ASSERT_TRUE(report) << c.name;
    EXPECT_EQ(report->transition, c.transition) << c.name;
    EXPECT_EQ(report->link, c.link_after) << c.name;
    EXPECT_EQ(state.call.link, c.link_after) << c.name;
    EXPECT_EQ(report->generation, generation) << c.name;
    EXPECT_EQ(report->meeting_id, "m1") << c.name;
    EXPECT_EQ(state.call.departures, c.departures) << c.name;
    EXPECT_EQ(state.call.on_mic, c.observed) << c.name;
    EXPECT_EQ(report->outlook.has_value(), c.outlook) << c.name;
    EXPECT_EQ(state.outlook_revision, c.outlook ? 6u : 5u) << c.name;
    if (c.transition == Transition::Linked) {
      const auto linked = std::get<CallLinkApp>(c.link_after).linked_app;
      // A linked app may not also count as another call app, or it would break its own hold. In
      // the Teams case the set starts as Teams and Slack and must lose Teams.
      EXPECT_EQ(state.call.other_call_apps & app_bit(linked), 0u) << c.name;
      EXPECT_EQ(report->other_call_apps, state.call.other_call_apps) << c.name;
    }
  }
}

TEST(TrackObservation, DepartureIsHeldOnceThenGraced) {
  const CallAppCatalogue apps;
  CallDetectionHooks hooks;
  SessionState state;
  go_live_with(state, CallLinkApp{kZoom, true});
  state.call.on_mic = list_of({kZoom});
  // Both word counts sit one below their limits, so the number of departures is what turns the
  // hold into grace.
  state.system_words = 1;
  state.mic_words = 39;

  auto first = track_observation(state, apps, hooks, {{}, 0}, {}, false);
  ASSERT_TRUE(first && first->outlook);
  EXPECT_EQ(std::get<OutlookLinkApp>(first->outlook->live->link).leaving, Leaving::Hold);

  // The app has to return in between, because a second observation without it would not count as
  // another departure.
  track_observation(state, apps, hooks, {list_of({kZoom}), 0}, {}, false);
  auto second = track_observation(state, apps, hooks, {{}, 0}, {}, false);
  ASSERT_TRUE(second && second->outlook);
  EXPECT_EQ(state.call.departures, 2u);
  EXPECT_EQ(std::get<OutlookLinkApp>(second->outlook->live->link).leaving, Leaving::Grace);
}

TEST(TrackObservation, NothingLiveChangesNothing) {
  SessionState state;
  CallDetectionHooks hooks;
  // The observation below carries both a call app and unclassified apps, so a write to the
  // tracking before the live check would show against this copy.
  const auto before = state.call;
  EXPECT_FALSE(track_observation(state, {}, hooks, {list_of({kZoom}), 3}, {3, 1.0}, false));
  EXPECT_EQ(state.call, before);
  EXPECT_EQ(state.outlook_revision, 0u);
}

TEST(TrackObservation, UnknownAppsAreStoredAndShown) {
  SessionState state;
  CallDetectionHooks hooks;
  go_live_with(state, CallLinkNone{});
  auto report = track_observation(state, {}, hooks, {{}, 2}, {2, 300.0}, false);
  ASSERT_TRUE(report && report->outlook);
  EXPECT_EQ(state.call.unknown_apps, 2u);
  EXPECT_EQ(report->outlook->live->unknown_apps, 2u);
  // No call app is on the microphone, so the offer counts from the first sighting: 300 + 45 = 345.
  EXPECT_EQ(report->outlook->live->offer_from, 345.0);
}

TEST(SetLinkChoice, AppOrNone) {
  session::CallTracking call;
  call.on_mic = list_of({kTeams});
  call.other_call_apps = app_bit(kTeams) | app_bit(kSlack);
  set_link_choice(call, true, kTeams, 50);
  // The second member says whether the app is on the microphone at the time of the pick: true for
  // Teams, false for Zoom further down. Picking an absent app is allowed.
  EXPECT_EQ(call.link, CallLink(CallLinkApp{kTeams, true}));
  EXPECT_EQ(call.other_call_apps, app_bit(kSlack));
  EXPECT_EQ(call.choice, 1);
  EXPECT_EQ(call.chosen_app, kTeams);
  EXPECT_EQ(call.chosen_at, 50);

  set_link_choice(call, true, kZoom, 60);
  EXPECT_EQ(call.link, CallLink(CallLinkApp{kZoom, false}));
  // Index 0 is also Zoom's index, so the result shows that the app argument has no effect on the
  // link when none is picked.
  set_link_choice(call, false, 0, 70);
  EXPECT_EQ(call.link, CallLink(CallLinkNone{}));
  EXPECT_EQ(call.choice, 0);
  EXPECT_EQ(call.chosen_at, 70);
}

TEST(SetRecordingLink, RefusesStaleOrFrozenRecordings) {
  session::SessionRegistry registry;
  CallDetectionHooks hooks;
  EXPECT_FALSE(set_recording_link(registry, {}, hooks, 0, true, kZoom, 1)) << "nothing live";

  std::uint64_t generation = 0;
  {
    // The scope releases the session lock before set_recording_link works on the same registry.
    // The single-line accesses below hold it just until the end of their statement.
    auto state = registry.lock_session();
    generation = go_live_with(*state, CallLinkWaiting{app_bit(kZoom), 0});
    state->call.on_mic = list_of({kZoom});
    state->outlook_revision = 3;
  }
  EXPECT_FALSE(set_recording_link(registry, {}, hooks, generation - 1, true, kZoom, 1))
      << "previous generation";
  registry.lock_session()->call.auto_stopping = true;
  EXPECT_FALSE(set_recording_link(registry, {}, hooks, generation, true, kZoom, 1))
      << "auto stopping";
  registry.lock_session()->call.auto_stopping = false;
  // The refused calls must leave the revision alone, since no outlook was built for them.
  EXPECT_EQ(registry.lock_session()->outlook_revision, 3u);

  auto outlook = set_recording_link(registry, {}, hooks, generation, true, kZoom, 1);
  ASSERT_TRUE(outlook);
  EXPECT_EQ(outlook->revision, 4u);
  EXPECT_EQ(std::get<OutlookLinkApp>(outlook->live->link).app.key, "zoom");
  // The test never fills the shown apps itself, so this entry proves that the pick runs
  // update_app_order before the outlook is built.
  EXPECT_EQ(outlook->live->apps, (std::vector<OutlookApp>{{"zoom", "Zoom", false}}))
      << "the app order is updated";
  EXPECT_EQ(registry.lock_session()->outlook_revision, 4u);
}

class OutlookPublish : public ::testing::Test {
protected:
  OutlookPublish() : runtime_(1, 1), app_(shell_, runtime_) {
    // The session has to be in place before the state is registered, as the handle finds the
    // registry through it.
    state_->session = std::make_shared<session::SessionRegistry>();
    app_.register_state(state_);
  }

  // Members are built in this order: the handle takes the shell and the runtime, so it must come
  // after both. The state is ready before the constructor body uses it.
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

TEST_F(OutlookPublish, UnchangedObservationEmitsNothing) {
  // The temporary lock ends with this statement, so track_mic_event can take it on the next line.
  go_live_with(*state_->session->lock_session(), CallLinkApp{kZoom, true});
  EXPECT_TRUE(track_mic_event(app_, {list_of({kZoom}), 0}, false));
  ASSERT_EQ(shell_.emitted().size(), 1u) << "the first observation sets the apps shown";
  EXPECT_EQ(shell_.emitted()[0].payload["revision"], 1);

  // The same observation again still yields a report, so a missing event does not mean a missing
  // report.
  auto report = track_mic_event(app_, {list_of({kZoom}), 0}, false);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->transition, Transition::Unchanged);
  EXPECT_EQ(shell_.emitted().size(), 1u);
  EXPECT_EQ(state_->session->lock_session()->outlook_revision, 1u);

  track_mic_event(app_, {{}, 0}, false);
  ASSERT_EQ(shell_.emitted().size(), 2u);
  EXPECT_EQ(shell_.emitted()[1].event, "recording:outlook");
  EXPECT_EQ(shell_.emitted()[1].payload["revision"], 2);
  EXPECT_EQ(shell_.emitted()[1].payload["live"]["link"]["leaving"], "hold");
}

TEST_F(OutlookPublish, PublishRaisesTheRevisionAndFillsHoldSeconds) {
  publish_outlook(app_);
  EXPECT_TRUE(shell_.emitted().empty()) << "nothing live";

  go_live_with(*state_->session->lock_session(), CallLinkNone{});
  // Unlike an observation, publish_outlook does not compare with the previous view: two calls in a
  // row emit two events with revisions 1 and 2.
  publish_outlook(app_);
  publish_outlook(app_);
  ASSERT_EQ(shell_.emitted().size(), 2u);
  EXPECT_EQ(shell_.emitted()[1].payload["revision"], 2);
  EXPECT_EQ(shell_.emitted()[1].payload["live"]["holdSecs"], 10);
}

TEST_F(OutlookPublish, StoppedRecordingGetsALastOutlookWithoutLive) {
  const auto generation = go_live_with(*state_->session->lock_session(), CallLinkNone{});
  publish_outlook(app_);
  RecordingOutlook last;
  {
    // The stop and the last outlook share one lock, so no other outlook can take a revision in
    // between. The event is emitted after the scope has released it.
    auto session = state_->session->lock_session();
    ASSERT_TRUE(session::stop_live(*session, generation));
    last = stopped_outlook(*session, "m1", generation);
  }
  emit_outlook(app_, last);
  // A publish that arrives after the stop must stay silent, so that the outlook with "live" null
  // remains the last word on this recording.
  publish_outlook(app_); // nothing live: nothing more
  ASSERT_EQ(shell_.emitted().size(), 2u);
  EXPECT_EQ(shell_.emitted()[1].payload.dump(),
            R"({"meetingId":"m1","generation":1,"revision":2,"live":null})");
}

TEST_F(OutlookPublish, ObservationWithoutStateReportsNothing) {
  // A separate shell and a handle with no registered state, so the empty event list belongs to
  // this handle alone.
  shell::testing::FakeShell shell;
  AppHandle bare(shell, runtime_);
  EXPECT_FALSE(track_mic_event(bare, {list_of({kZoom}), 0}, false));
  publish_outlook(bare);
  EXPECT_TRUE(shell.emitted().empty());
}

} // namespace
} // namespace vorma::app::recording
