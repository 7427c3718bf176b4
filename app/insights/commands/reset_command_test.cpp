/*
 * Tests what becomes of stored insight figures when they are reset, when a meeting is deleted and
 * when a line is edited. The tests share a small library with one ended meeting, m1, and call
 * refresh themselves where they need figures computed. The assertions read the insight tables as
 * text with bars between columns, and the fake shell shows which events went out.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/insights/commands/insights_commands.h"
#include "app/insights/maintenance.h"
#include "app/insights/testing/insight_library.h"
#include "app/meetings/meeting_delete.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::insights {
namespace {

class InsightsLifecycle : public testing::InsightLibrary {
protected:
  InsightsLifecycle() : runtime_(1, 1), app_(shell_, runtime_) {}

  void SetUp() override {
    InsightLibrary::SetUp();
    state_->db = pool_;
    app_.register_state(state_);
    speaker("s1");
    // Two lines of two words each follow, so the tests expect 4 words, 5 seconds of speech and 1
    // question for this meeting.
    ended_meeting("m1", 1000, 1600);
    line("m1", "s1", 0, 2, "hello there", std::nullopt, false, "m1-a");
    line("m1", std::nullopt, 2, 5, "is it?");
  }

  CommandResult reset() {
    CommandContext context("db_reset_insights_data", Json::object(), "main", app_);
    return db_reset_insights_data_command(context);
  }

  Result<std::int64_t> refresh() { return refresh_dirty_insights(pool(), kOldestMarkFirst); }

  std::vector<std::string> invalidations() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      if (e.event == "db:invalidated") out.push_back(e.payload.dump());
    return out;
  }

  std::string figures() {
    return rows("SELECT meetingId, endedAt, wordCount, speechSeconds, questionCount, frozen "
                "FROM insight_meeting ORDER BY meetingId");
  }

  // The handle is built from the shell and the runtime, so both must be declared before it and are
  // destroyed after it.
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

TEST_F(InsightsLifecycle, ResetDropsTheHistoryRebuildsAndTellsTheWindowsOnce) {
  ASSERT_TRUE(refresh());
  // This frozen row has no meeting and the bucket below has no dictation; neither can be rebuilt,
  // so both must be gone after the reset.
  rollup({.meeting_id = "gone", .started_at = 10, .ended_at = 20, .frozen = true},
         {{.speaker_id = "s1"}});
  // 1800 is 2 times 900 and so starts a slot itself; the rebuilt bucket keeps 1800, with a count
  // of 1.
  dictation("d1", 1800, 5, 700);
  bucket(0, "Deleted", 0, 1, 1, 1);

  auto answer = reset();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(invalidations(), std::vector<std::string>{R"({"domains":["insights","meetings"]})"});
  EXPECT_EQ(figures(), "");
  EXPECT_EQ(rows("SELECT count(*) FROM insight_meeting_speaker"), "0");
  EXPECT_EQ(rows("SELECT slotStart, targetApp, dictationCount FROM insight_dictation_bucket"),
            "1800||1");
  // The reset only queues m1, which is why its figures are still empty above.
  EXPECT_EQ(rows("SELECT meetingId FROM insight_dirty"), "m1");
  EXPECT_EQ(rows("SELECT key, value FROM insight_state"), "version|1");
}

TEST_F(InsightsLifecycle, AFailedResetAnswersItsTextAndTellsNobody) {
  // Makes the write of the version fail; the trigger's text must then come back in both the answer
  // and the log.
  exec("CREATE TEMP TRIGGER no_version BEFORE INSERT ON insight_state "
       "BEGIN SELECT RAISE(ABORT, 'no room'); END");
  vorma::testing::LogCapture logs;
  auto answer = reset();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Failed to write insights version: no room");
  EXPECT_TRUE(logs.contains("Insights reset failed: Failed to write insights version: no room"));
  EXPECT_TRUE(invalidations().empty());
}

TEST_F(InsightsLifecycle, DeletingAMeetingKeepsItsFiguresAsHistory) {
  ASSERT_TRUE(refresh());
  const std::string before = figures();
  ASSERT_EQ(before, "m1|1600.0|4|5.0|1|0");

  ASSERT_TRUE(meetings::delete_meeting(pool(), "m1"));
  // Only the last column, frozen, goes from 0 to 1; the numbers stay as they were computed.
  EXPECT_EQ(figures(), "m1|1600.0|4|5.0|1|1");
  // Its lines went with it and marked it; the refresh only takes the mark.
  EXPECT_EQ(rows("SELECT meetingId FROM insight_dirty"), "m1");
  auto changed = refresh();
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 0);
  EXPECT_EQ(figures(), "m1|1600.0|4|5.0|1|1");
  EXPECT_EQ(rows("SELECT speakerId, frozen FROM insight_meeting_speaker JOIN insight_meeting "
                 "USING (meetingId)"),
            "s1|1");
}

TEST_F(InsightsLifecycle, EditingALineRecomputesItsMeeting) {
  ASSERT_TRUE(refresh());
  ASSERT_EQ(rows("SELECT count(*) FROM insight_dirty"), "0");
  exec("UPDATE segment SET text = 'hello there, everyone?' WHERE id = 'm1-a'");
  EXPECT_EQ(rows("SELECT meetingId FROM insight_dirty"), "m1");
  auto changed = refresh();
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 1);
  // The edited line now has 3 words and a question mark: 3 + 2 words make 5 and both lines count
  // as questions, while the speech stays at 5 seconds.
  EXPECT_EQ(figures(), "m1|1600.0|5|5.0|2|0");
}

} // namespace
} // namespace vorma::app::insights
