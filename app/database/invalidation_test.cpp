/*
 * Drives the broadcast against a fake shell and fake neighbours, then checks what reached the
 * windows, the tray and the insights worker. Most tests hand the neighbours in directly; two go
 * through the application instead, to cover the lookup with and without registered ones. The fake
 * shell can hold posted tasks back, which lets the threading tests separate building a menu from
 * setting it. The remaining tests cover event names, the `meeting:gone` payload and an SQL clause
 * helper.
 */
#include "app/database/invalidation.h"

#include <atomic>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/neighbours.h"
#include "app/database/row_helpers.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::database {
namespace {

using shell::testing::FakeShell;

// Records the two halves of a menu change apart: `prepared` grows on the thread that emits,
// `menus_set` when the posted task runs. The counter is atomic because those can be different
// threads.
class FakeTray final : public TrayMenuHook {
public:
  // Neither Ready nor Recording, so a test that leaves this alone sees no menu work.
  EngineStatus status = EngineStatus::StartingUp;
  bool shown_join = false;
  std::vector<EngineStatus> prepared;
  std::atomic<int> menus_set{0};

  EngineStatus engine_status() const override { return status; }
  bool shown_join_context() const override { return shown_join; }
  std::function<void()> prepare_menu(AppHandle&, EngineStatus s) override {
    prepared.push_back(s);
    // The task holds a bare `this`, so the tray must outlive whatever the shell still has queued.
    return [this] { ++menus_set; };
  }
};

class CountingWake final : public InsightsWake {
public:
  std::atomic<int> wakes{0};
  void wake() override { ++wakes; }
};

// An empty `id` stands for no live meeting.
class FixedRecording final : public LiveRecording {
public:
  std::optional<std::string> id;
  std::optional<std::string> active_meeting_id() const override { return id; }
};

// Meetings with a join link, by id; the library's own lookup reads the
// meeting's stored link.
class FixedJoinLinks final : public JoinLinkLookup {
public:
  // `std::less<>` lets `contains` compare a `string_view` directly, without building a string.
  std::set<std::string, std::less<>> linked;
  bool has_join_link(DbPool&, std::string_view meeting_id) const override {
    return linked.contains(meeting_id);
  }
};

// The neighbours are filled in but not registered on `app_`; tests that call the overloads without
// neighbours therefore start with none. `shell_` and `runtime_` are declared before `app_` because
// its constructor takes them.
class BroadcastTest : public database::testing::LibraryTest {
protected:
  BroadcastTest() : runtime_(1, 1), app_(shell_, runtime_) {}

  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    neighbours_.pool = pool_;
    neighbours_.tray = tray_;
    neighbours_.insights = wake_;
    neighbours_.recording = recording_;
    neighbours_.join_links = links_;
  }

  // The vector parameter lives until the call returns, which is as long as the span over it is
  // needed.
  void emit(std::vector<DbDomain> domains) {
    emit_db_invalidated(app_, neighbours_, std::span<const DbDomain>(domains));
  }

  // Keeps only `db:invalidated` events, as JSON text in the order sent, so comparisons also cover
  // member and array order.
  std::vector<std::string> payloads() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      if (e.event == "db:invalidated") out.push_back(e.payload.dump());
    return out;
  }

  FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<FakeTray> tray_ = std::make_shared<FakeTray>();
  std::shared_ptr<CountingWake> wake_ = std::make_shared<CountingWake>();
  std::shared_ptr<FixedRecording> recording_ = std::make_shared<FixedRecording>();
  std::shared_ptr<FixedJoinLinks> links_ = std::make_shared<FixedJoinLinks>();
  DatabaseNeighbours neighbours_;
};

// The empty list still sends an event, with an empty array.
TEST_F(BroadcastTest, PayloadKeepsTheOrderAndRepetitionsGiven) {
  emit({DbDomain::Meetings, DbDomain::Transcript});
  emit({DbDomain::Tags, DbDomain::Tags, DbDomain::LiveAgenda, DbDomain::SpeakerGroups});
  emit({});
  EXPECT_EQ(payloads(), (std::vector<std::string>{
                            R"({"domains":["meetings","transcript"]})",
                            R"({"domains":["tags","tags","liveAgenda","speakerGroups"]})",
                            R"({"domains":[]})",
                        }));
  for (const auto& e : shell_.emitted())
    EXPECT_EQ(e.target, std::nullopt);
}

// The names are spelled out again here, so swapping two entries in the table fails the test. The
// bound of 20 must grow with the enum.
TEST_F(BroadcastTest, EveryDomainHasItsName) {
  const char* names[] = {"meetings",      "imports",      "upcoming",       "speakers",
                         "speakerGroups", "tags",         "meetingChrome",  "transcript",
                         "participants",  "actionPoints", "chapters",       "summary",
                         "dictations",    "activity",     "insights",       "hotkeys",
                         "callApps",      "rowMaybes",    "unclaimedLines", "liveAgenda"};
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(db_domain_name(static_cast<DbDomain>(i)), names[i]) << i;
}

// The tray is Ready so that `Upcoming` would have rebuilt the menu; the empty list must not.
TEST_F(BroadcastTest, EmptyListTouchesNeitherTrayNorInsights) {
  tray_->status = EngineStatus::Ready;
  emit({});
  EXPECT_TRUE(tray_->prepared.empty());
  EXPECT_EQ(wake_->wakes, 0);
}

// Two matching domains in one call count once, giving 1; the three separate calls after it add one
// each, giving 4.
TEST_F(BroadcastTest, InsightsWakeOnceForTheDomainsTheyFollow) {
  emit({DbDomain::Tags});
  EXPECT_EQ(wake_->wakes, 0);
  emit({DbDomain::Transcript, DbDomain::Speakers});
  EXPECT_EQ(wake_->wakes, 1);
  for (DbDomain d : {DbDomain::Meetings, DbDomain::MeetingChrome, DbDomain::Participants})
    emit({d});
  EXPECT_EQ(wake_->wakes, 4);
}

// Each state is first paired with the domain that does not concern it: Upcoming while Recording,
// then Meetings while Ready. Only the last call prepares a menu, and it is set at once because
// posts are not queued here.
TEST_F(BroadcastTest, UpcomingRebuildsTheMenuOnlyWhenReady) {
  tray_->status = EngineStatus::Recording;
  emit({DbDomain::Upcoming});
  EXPECT_TRUE(tray_->prepared.empty());
  tray_->status = EngineStatus::Ready;
  emit({DbDomain::Meetings});
  EXPECT_TRUE(tray_->prepared.empty());
  emit({DbDomain::Upcoming});
  EXPECT_EQ(tray_->prepared, (std::vector<EngineStatus>{EngineStatus::Ready}));
  EXPECT_EQ(tray_->menus_set, 1);
}

// The menu is rebuilt only when the live meeting's link and the shown one disagree: true against
// true does nothing, true against false prepares one menu, and false against false leaves the
// count at 1.
TEST_F(BroadcastTest, MeetingsRebuildTheRecordingMenuWhenTheJoinLinkChanged) {
  links_->linked.insert("live");
  tray_->status = EngineStatus::Recording;
  recording_->id = "live";

  tray_->shown_join = true; // the menu shows the link already
  emit({DbDomain::Meetings});
  EXPECT_TRUE(tray_->prepared.empty());

  tray_->shown_join = false;
  emit({DbDomain::Meetings});
  EXPECT_EQ(tray_->prepared, (std::vector<EngineStatus>{EngineStatus::Recording}));

  recording_->id.reset(); // no live meeting: no link, as shown
  emit({DbDomain::Meetings});
  EXPECT_EQ(tray_->prepared.size(), 1u);
}

// With posts held back, the worker can finish only if the broadcast does not wait for the UI
// thread. The window event is already out by then, while the menu is still unset until
// `run_posted`.
TEST_F(BroadcastTest, MenuIsSetByAPostedTaskAndNeverWaitedFor) {
  tray_->status = EngineStatus::Ready;
  shell_.queue_posts();
  std::thread worker([&] { emit({DbDomain::Upcoming}); });
  worker.join(); // returned while the UI thread has not run anything
  EXPECT_EQ(tray_->menus_set, 0);
  EXPECT_EQ(payloads().size(), 1u);
  shell_.run_posted();
  EXPECT_EQ(tray_->menus_set, 1);
}

// The broadcast runs inside a posted task and posts another from there. Waiting for that second
// task would block the thread that has to run it, so a regression shows as a hang in `join`, not
// as a failed expectation.
TEST_F(BroadcastTest, CalledFromTheUiThreadItDoesNotDeadlock) {
  tray_->status = EngineStatus::Ready;
  shell_.queue_posts();
  ASSERT_TRUE(shell_.post_ui_task([&] { emit({DbDomain::Upcoming}); }));
  std::thread ui([&] { shell_.run_posted(); });
  ui.join();
  EXPECT_EQ(tray_->menus_set, 1);
}

// Nothing is registered on `app_`, yet both overloads without neighbours must work: the defaults
// stand in for the tray and the insights worker, and the event still goes out.
TEST_F(BroadcastTest, WithoutRegisteredNeighboursOnlyTheWindowsHear) {
  emit_db_invalidated(app_, {DbDomain::Upcoming, DbDomain::Meetings});
  EXPECT_EQ(payloads(), (std::vector<std::string>{R"({"domains":["upcoming","meetings"]})"}));
  notify_meeting_chrome_changed(app_);
  EXPECT_EQ(payloads().back(), R"({"domains":["meetingChrome"]})");
}

// The same broadcast is made twice, before and after the application state brings a database pool.
// Without the pool the link lookup answers false, which matches `shown_join`; with it the answer
// is true, and the Recording menu is prepared.
TEST_F(BroadcastTest, NeighboursRegisteredOnTheApplicationAreUsed) {
  links_->linked.insert("live");
  app_.manage<TrayMenuHook>(tray_);
  app_.manage<InsightsWake>(wake_);
  app_.manage<LiveRecording>(recording_);
  app_.manage<JoinLinkLookup>(links_);
  recording_->id = "live";
  tray_->status = EngineStatus::Recording;

  emit_db_invalidated(app_, {DbDomain::Meetings});
  EXPECT_EQ(wake_->wakes, 1);
  EXPECT_TRUE(tray_->prepared.empty()); // no library yet: no join link, as shown

  auto state = std::make_shared<AppState>();
  state->db = pool_;
  app_.register_state(state);
  emit_db_invalidated(app_, {DbDomain::Meetings});
  EXPECT_EQ(tray_->prepared, (std::vector<EngineStatus>{EngineStatus::Recording}));
  EXPECT_EQ(active_meeting_id_of_app(app_), "live");
}

// Covers each way a character is judged: listed punctuation, letters and digits beyond ASCII,
// refused ASCII such as space, dot and tab, the empty name, and a byte that is not valid UTF-8.
TEST_F(BroadcastTest, EventNamesAreChecked) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"db:invalidated", true},
      {"updater:update-staged", true},
      {"a/b_c-d:9", true},
      {"\xc3\xa9v\xc3\xa9nement", true}, // letters of another script
      {"\xd9\xa3", true},                // an Arabic-Indic digit
      {"db invalidated", false},
      {"db.invalidated", false},
      {"", false},
      {"bad\xff", false},
      {"tab\t", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(valid_event_name(c.name), c.valid) << c.name;

  // The refusal must leave the shell untouched, so this comes before the valid event that would
  // fill its list.
  auto refused = emit_to_windows(app_, "db.invalidated", Json::object());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(shell_.emitted().empty());
  ASSERT_TRUE(emit_to_windows(app_, "meeting:title_updated", Json{{"meetingId", "m1"}}));
  EXPECT_EQ(shell_.emitted().back().payload.dump(), R"({"meetingId":"m1"})");
}

// The dumped payload includes the quotes: the id is the whole payload, not a member of an object.
TEST_F(BroadcastTest, MeetingGoneCarriesTheIdAsAJsonString) {
  emit_meeting_gone(app_, "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c");
  ASSERT_EQ(shell_.emitted().size(), 1u);
  EXPECT_EQ(shell_.emitted()[0].event, "meeting:gone");
  EXPECT_EQ(shell_.emitted()[0].payload.dump(), R"("3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c")");
}

// Values 0 and 1 give no clause; 2 gives one with the column name used twice, alias included. The
// `IS NULL` half matters because in SQL `NULL != 'none'` is not true, so rows without a workspace
// would otherwise drop out.
TEST(OptionalSqlClause, OnlyTheAssistantsViewIsRestricted) {
  EXPECT_EQ(optional_sql_clause(0, "agentWorkspaceId"), std::nullopt);
  EXPECT_EQ(optional_sql_clause(1, "agentWorkspaceId"), std::nullopt);
  EXPECT_EQ(optional_sql_clause(2, "agentWorkspaceId"),
            "(agentWorkspaceId IS NULL OR agentWorkspaceId != 'none')");
  EXPECT_EQ(optional_sql_clause(2, "m.agentWorkspaceId"),
            "(m.agentWorkspaceId IS NULL OR m.agentWorkspaceId != 'none')");
}

} // namespace
} // namespace vorma::app::database
