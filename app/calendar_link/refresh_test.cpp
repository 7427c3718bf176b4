/*
 * Drives the detached refreshes that follow a link change against a seeded library with one
 * meeting in recording and one ended. The calls return before their work has run, so a test starts
 * them, drains the runtime and then reads what reached the assistant recorder, the log capture or
 * the live roster. Tests that need a live recording call go_live first, which points both the
 * session and the roster at the meeting.
 */
#include "app/calendar_link/refresh.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/calendar_link/testing/assistant_recorder.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/meetings/option_commands.h"
#include "app/session/session.h"
#include "app/speaker/live_roster.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::calendar_link {
namespace {

using Assistant = testing::AssistantRecorder;

class LinkRefresh : public database::testing::LibraryTest {
protected:
  LinkRefresh() : runtime_(1, 1), app_(shell_, runtime_) {}

  // The base fixture goes first because pool_ and exec are inherited from it. The state gets its
  // database and session before it is registered, so work started through app_ finds both.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    state_->db = pool_;
    state_->session = std::make_shared<session::SessionRegistry>();
    app_.register_state(state_);
    app_.manage<meetings::MeetingAssistantHook>(assistant_);
    // 'live' has no workspace and 'ended' has one, which covers both shapes the assistant can be
    // handed. Ana takes part in 'live' and Bob in 'ended' alone.
    exec("INSERT INTO meeting (id, startedAt, state, agentWorkspaceId) VALUES "
         "('live', 1, 'recording', NULL), ('ended', 1, 'ended', 'ws-1');"
         "INSERT INTO speaker (id, label, color, isUser) VALUES ('ana', 'Ana', 3, 0), "
         "('bob', 'Bob', 5, 0);"
         "INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) VALUES "
         "('live', 'ana', 1, 'system'), ('ended', 'bob', 1, 'system')");
  }
  // Detached work may still use app_ and the state, so it has to end before the members are
  // destroyed.
  void TearDown() override { testing::drain(runtime_); }

  void go_live(const std::string& meeting_id) {
    state_->session->lock_session()->meeting_id = meeting_id;
    speaker::reset_live_roster(*state_->live_roster, meeting_id);
  }

  // Members are built in this order and destroyed in reverse: app_ is made from shell_ and
  // runtime_, so both must stand before it.
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<Assistant> assistant_ = std::make_shared<Assistant>();
};

TEST_F(LinkRefresh, TheAssistantGetsTheMeetingsWorkspaceAndAMissingMeetingNothing) {
  refresh_meeting_assistant(app_, "ended");
  refresh_meeting_assistant(app_, "live");
  refresh_meeting_assistant(app_, "gone");
  testing::drain(runtime_);
  // 'gone' has no row and leaves no call, while the NULL workspace of 'live' is recorded as "-".
  EXPECT_EQ(assistant_->calls, (std::vector<std::string>{"ended ws-1", "live -"}));
}

TEST_F(LinkRefresh, AnUnreadableMeetingIsLoggedForTheAssistant) {
  // With the table away the read itself fails, which differs from a missing row: that one passes
  // without a call to the assistant.
  exec("ALTER TABLE meeting RENAME TO meeting_away");
  vorma::testing::LogCapture logs;
  refresh_meeting_assistant(app_, "ended");
  testing::drain(runtime_);
  EXPECT_TRUE(logs.contains("calendar link: could not read ended's assistant: "));
  EXPECT_TRUE(assistant_->calls.empty());
  exec("ALTER TABLE meeting_away RENAME TO meeting");
}

TEST_F(LinkRefresh, TheLiveRosterFollowsTheParticipantsAndKeepsItsSuggestions) {
  go_live("live");
  {
    // The inner scope releases the roster before the refresh, which must lock it too; held any
    // longer, it would keep the drain waiting.
    auto roster = state_->live_roster->lock();
    // Bob was asserted before the link change took him off the meeting; Cy is a suggestion.
    roster->entries["bob"].speaker_id = "bob";
    roster->entries["cy"].speaker_id = "cy";
    roster->entries["cy"].kind = speaker::RosterKind::Maybe;
  }
  refresh_live_roster_for_meeting(app_, "live");
  testing::drain(runtime_);
  auto roster = state_->live_roster->lock();
  ASSERT_EQ(roster->meeting_id, std::optional<std::string>("live"));
  std::vector<std::string> entries;
  for (const auto& [id, entry] : roster->entries)
    entries.push_back(id + ":" + std::string(speaker::roster_kind_name(entry.kind)));
  EXPECT_EQ(entries, (std::vector<std::string>{"ana:asserted", "cy:maybe"}));
  EXPECT_EQ(roster->entries["ana"].label, std::optional<std::string>("Ana"));
  EXPECT_EQ(roster->entries["ana"].color, 3);
}

TEST_F(LinkRefresh, AMeetingNotBeingRecordedLeavesTheRosterAlone) {
  go_live("live");
  {
    auto roster = state_->live_roster->lock();
    roster->entries["cy"].speaker_id = "cy";
  }
  refresh_live_roster_for_meeting(app_, "ended");
  withdraw_proposals_if_active(app_, "ended");
  testing::drain(runtime_);
  auto roster = state_->live_roster->lock();
  // A refresh that ignored the id would have dropped cy, who has no participant row, and added
  // ana.
  EXPECT_EQ(roster->entries.size(), 1u);
  EXPECT_TRUE(roster->entries.contains("cy"));
}

TEST_F(LinkRefresh, NothingIsStartedBeforeTheStateIsRegistered) {
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  AppHandle bare(shell, runtime);
  // The string type is spelled out because a bare literal converts equally well to both overloads
  // and would not compile.
  spawn_connection_sync(bare, std::string("c1"));
  withdraw_proposals_if_active(bare, "m1");
  refresh_meeting_assistant(bare, "m1");
  refresh_live_roster_for_meeting(bare, "m1");
  testing::drain(runtime);
  EXPECT_TRUE(shell.emitted().empty());
}

} // namespace
} // namespace vorma::app::calendar_link
