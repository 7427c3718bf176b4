/*
 * Checks how an edit of the call apps reaches the recordings, first on the link filter alone and
 * then through the whole reclassification. The fixture joins a real session registry and app state
 * to a fake shell. A test sets what the monitor saw with `on_mic`, starts a recording if it needs
 * one, changes the catalogue with `edit` and then calls `reclassify_mic_users`. The order matters:
 * the monitor must still hold the classification from before the edit, because links are filtered
 * by the difference.
 */
#include "app/recording/mic_reclassify.h"

#include <gtest/gtest.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/recording/known_apps_refresh.h"
#include "app/recording/outlook.h"
#include "app/recording/shared_mic_users.h"
#include "app/session/session.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::recording {
namespace {

using session::app_bit;
using session::CallLink;
using session::CallLinkApp;
using session::CallLinkNone;
using session::CallLinkWaiting;

// Dereferences the lookup unchecked, so the key must be one of the built-in apps.
AppIndex builtin(std::string_view key) { return static_cast<AppIndex>(*known_app_index(key)); }
const AppIndex kZoom = builtin("zoom"), kTeams = builtin("teams"), kChrome = builtin("chrome");

TEST(FilterLinkApps, FollowsTheEdit) {
  // Every bit set: with this as `valid`, no app is filtered for having stopped being a call app.
  const AppSet all = ~AppSet{0};
  const AppSet no_teams = all & ~app_bit(kTeams);
  const AppSet zoom = app_bit(kZoom), teams = app_bit(kTeams);
  struct Case {
    const char* name;
    CallLink link;
    AppSet valid, before, after;
    CallLink expected;
  };
  // The fields after the name are the link, `valid`, `before`, `after` and the expected link. In
  // the fourth case Teams is absent before and present after, so its bit joins the excluded Zoom
  // while both stay candidates.
  const Case cases[] = {
      {"no link stays", CallLinkNone{}, no_teams, teams, 0, CallLinkNone{}},
      {"waiting loses an app that is no call app", CallLinkWaiting{zoom | teams, 0}, no_teams, 0, 0,
       CallLinkWaiting{zoom, 0}},
      {"waiting with no candidate left ends", CallLinkWaiting{teams, 0}, no_teams, 0, 0,
       CallLinkNone{}},
      {"waiting never binds to an app the edit made known", CallLinkWaiting{zoom | teams, zoom},
       all, 0, teams, CallLinkWaiting{zoom | teams, zoom | teams}},
      {"waiting keeps its exclusions for apps already there", CallLinkWaiting{zoom | teams, 0}, all,
       teams, teams, CallLinkWaiting{zoom | teams, 0}},
      {"app that is no call app any more", CallLinkApp{kTeams, true}, no_teams, teams, 0,
       CallLinkNone{}},
      {"app that left with the edit", CallLinkApp{kZoom, true}, all, zoom, 0, CallLinkNone{}},
      {"app that had already left", CallLinkApp{kZoom, false}, all, 0, 0,
       CallLinkApp{kZoom, false}},
      {"app still there", CallLinkApp{kZoom, true}, all, zoom, zoom, CallLinkApp{kZoom, true}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(filter_link_apps(c.link, c.valid, c.before, c.after), c.expected) << c.name;
}

class Reclassify : public ::testing::Test {
protected:
  Reclassify() {
    state_->session = std::make_shared<session::SessionRegistry>();
    app_.register_state(state_);
    // A fixed clock in place of the system's, so no test depends on the time of day.
    monitor_.wall_ms = [] { return 5000.0; };
    // Installs a catalogue without user changes, the state each test's own edit starts from.
    edit({});
  }

  // Changes the catalogue and nothing else; the monitor keeps its old classification until
  // `reclassify_mic_users` runs.
  void edit(const settings::CallAppsSettings& call_apps) { refresh_known_apps(app_, call_apps); }

  // The monitor saw `processes` and classified them as `apps` before the edit.
  void on_mic(std::set<std::string> processes, std::initializer_list<AppIndex> apps) {
    // The ids and their apps are given separately and are not checked against each other, which
    // lets a test state the old classification directly.
    monitor_.last_snapshot.processes = processes;
    for (const auto& id : processes)
      monitor_.last_snapshot.endpoints[id] = "src-" + id;
    monitor_.current = {};
    for (auto app : apps) {
      // The mask and the order describe the same apps, so both are filled together.
      monitor_.current.apps |= app_bit(app);
      monitor_.current.order.push(app);
    }
  }

  // Takes a session through its start to a live recording and returns the generation, which a
  // grace timer or a user's pick needs to refer to this recording. The session lock ends with the
  // function, so callers can lock again.
  std::uint64_t go_live(CallLink link, AppSet other = 0) {
    auto session = registry().lock_session();
    session::StartProvenance provenance;
    provenance.link = link;
    provenance.other_call_apps = other;
    provenance.kind = session::kProvenanceCallDetection;
    // An EXPECT and not an ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(session::begin_if_idle(*session, session::StartRequest{}, provenance));
    session::GoLive live;
    live.meeting_id = "m1";
    live.now = 1000;
    live.on_mic = monitor_.current.order;
    live.tracking_handle = session::TrackingHandle{1, 2};
    return session::go_live(*session, live);
  }

  session::SessionRegistry& registry() { return *state_->session; }
  std::size_t outlooks() const {
    std::size_t count = 0;
    for (const auto& event : shell_.emitted())
      count += event.event == "recording:outlook" ? 1 : 0;
    return count;
  }

  // The declaration order counts: the handle is built from the shell and the runtime, and the
  // monitor from the handle.
  shell::testing::FakeShell shell_;
  Runtime runtime_{1, 1};
  AppHandle app_{shell_, runtime_};
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  MonitorState monitor_{app_};
};

TEST_F(Reclassify, RemovingTheLinkedAppUnlinksAndCancelsTheGrace) {
  on_mic({"zoom"}, {kZoom});
  const auto generation = go_live(CallLinkApp{kZoom, true});
  monitor_.grace = GraceTimer{"m1", generation, {}, {}, {}, false};
  settings::CallAppsSettings call_apps;
  // Ignoring "zoom" takes it out of the call apps while its process is still in the last snapshot,
  // so it vanishes from the mask without being counted as unknown.
  call_apps.ignored = {"zoom"};
  edit(call_apps);

  vorma::testing::LogCapture logs;
  reclassify_mic_users(monitor_);

  // The lock is a temporary that ends with this statement, so later checks can take it again.
  EXPECT_EQ(registry().lock_session()->call.link, CallLink(CallLinkNone{}));
  EXPECT_TRUE(logs.contains("Mic monitor: reclassified unknown=0 unlinked=yes"));
  EXPECT_FALSE(monitor_.grace.has_value());
  EXPECT_EQ(monitor_.current.apps, 0u);
  EXPECT_EQ(shared_mic_users(app_)->app_mask(), 0u);
  EXPECT_EQ(outlooks(), 1u);
}

TEST_F(Reclassify, AFrozenLinkStays) {
  on_mic({"zoom"}, {kZoom});
  go_live(CallLinkApp{kZoom, true});
  // The same edit as in the test before, but with the link frozen; the log must therefore say that
  // nothing was unlinked.
  registry().lock_session()->call.auto_stopping = true;
  settings::CallAppsSettings call_apps;
  call_apps.ignored = {"zoom"};
  edit(call_apps);

  vorma::testing::LogCapture logs;
  reclassify_mic_users(monitor_);

  EXPECT_EQ(registry().lock_session()->call.link, CallLink(CallLinkApp{kZoom, true}));
  EXPECT_TRUE(logs.contains("Mic monitor: reclassified unknown=0 unlinked=no"));
}

TEST_F(Reclassify, StartingAndParkedStartsKeepOnlyCallApps) {
  {
    // The block releases the session lock before the reclassification, which takes that lock
    // itself.
    auto session = registry().lock_session();
    session::StartProvenance provenance;
    provenance.link = CallLinkWaiting{app_bit(kZoom) | app_bit(kTeams), 0};
    provenance.other_call_apps = app_bit(kTeams) | app_bit(kChrome);
    ASSERT_TRUE(session::begin_if_idle(*session, session::StartRequest{}, provenance));
  }
  session::PendingRecording parked;
  parked.provenance.link = CallLinkWaiting{app_bit(kTeams), 0};
  parked.provenance.other_call_apps = app_bit(kTeams) | app_bit(kZoom);
  parked.provenance.kind = session::kProvenanceCallDetection;
  const auto pending_generation = registry().pending().set_pending_start(parked);
  ASSERT_TRUE(pending_generation);
  settings::CallAppsSettings call_apps;
  // Without Teams, the starting link keeps Zoom as its candidate and Chrome as its other app. The
  // parked link loses its sole candidate and ends, keeping Zoom as its other app.
  call_apps.ignored = {"teams"};
  edit(call_apps);

  reclassify_mic_users(monitor_);

  {
    auto session = registry().lock_session();
    ASSERT_TRUE(session->start_provenance);
    EXPECT_EQ(session->start_provenance->link, CallLink(CallLinkWaiting{app_bit(kZoom), 0}));
    EXPECT_EQ(session->start_provenance->other_call_apps, app_bit(kChrome));
  }
  EXPECT_EQ(registry().pending().pending_generation(), pending_generation)
      << "the parked start is edited in place";
  // Taken after the generation check, since taking removes the parked start.
  auto taken = registry().pending().take_pending_start();
  ASSERT_TRUE(taken);
  const auto& edited = std::get<session::PendingRecording>(taken->start);
  EXPECT_EQ(edited.provenance.link, CallLink(CallLinkNone{}));
  EXPECT_EQ(edited.provenance.other_call_apps, app_bit(kZoom));
}

TEST_F(Reclassify, AssigningTheKeptProcessLinksTheRecording) {
  on_mic({"mystery-call"}, {});
  // Set by hand, as `on_mic` fills in call apps but no unknown processes.
  monitor_.current.unknown = {"mystery-call"};
  monitor_.current.unknown_count = 1;
  const auto generation = go_live(CallLinkNone{});
  {
    auto session = registry().lock_session();
    session->reclassify_app = "mystery-call";
    // The pick must carry the live recording's generation, or it would be dropped instead of
    // linked.
    session->reclassify_generation = generation;
  }
  settings::CallAppsSettings call_apps;
  call_apps.apps.push_back({"u-mystery", "Mystery", false, {"mystery-call"}});
  edit(call_apps);
  // The index of a user's own app is looked up by key in the refreshed catalogue, so this has to
  // follow the edit.
  const auto mystery = known_app_from_key(*known_apps_snapshot(app_), "u-mystery");
  ASSERT_TRUE(mystery);

  vorma::testing::LogCapture logs;
  reclassify_mic_users(monitor_);

  auto session = registry().lock_session();
  EXPECT_EQ(session->call.link, CallLink(CallLinkApp{static_cast<AppIndex>(*mystery), true}));
  EXPECT_EQ(session->call.choice, 1);
  EXPECT_EQ(session->reclassify_app, std::nullopt);
  // There was no link to lose, so gaining one is not reported as unlinking.
  EXPECT_TRUE(logs.contains("Mic monitor: reclassified unknown=0 unlinked=no"));
}

TEST_F(Reclassify, AStalePickIsDropped) {
  on_mic({}, {});
  const auto generation = go_live(CallLinkNone{});
  {
    auto session = registry().lock_session();
    session->reclassify_app = "mystery-call";
    // One less than the live generation stands for an earlier recording. "mystery-call" is no call
    // app here, so a current pick would be kept for a later edit; only the generation check can
    // clear this one.
    session->reclassify_generation = generation - 1;
  }
  reclassify_mic_users(monitor_);
  EXPECT_EQ(registry().lock_session()->reclassify_app, std::nullopt);
}

} // namespace
} // namespace vorma::app::recording
