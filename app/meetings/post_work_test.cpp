/*
 * Runs the completion task on one ended, queued meeting and checks its title, its ready mark and
 * its waiting row. Most tests call the blocking body directly; the last goes through the runtime's
 * blocking pool and waits for the result. start() must come first, because it registers the state
 * and inserts the rows.
 */
#include "app/meetings/post_work.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::meetings {
namespace {

class PostWork : public database::testing::LibraryTest {
protected:
  PostWork() : runtime_(1, 1), app_(shell_, runtime_) {}

  // Builds the state with the chosen setting, then one queued meeting whose only participant is
  // Lee. A title refresh therefore has exactly one possible name to write.
  void start(bool name_after_people) {
    settings::Settings s;
    s.name_meetings_after_people = name_after_people;
    state_->db = pool_;
    state_->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", s);
    app_.register_state(state_);
    exec("INSERT INTO meeting (id, title, startedAt, state) VALUES ('m1', 'New recording', 1, "
         "'ended');"
         "INSERT INTO meeting_post_waiting VALUES ('m1', 1);"
         "INSERT INTO speaker (id, label) VALUES ('s1', 'Lee');"
         "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES ('m1', 's1', 1)");
  }

  // app_ is constructed from the shell and the runtime, so these two must be declared before it.
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

TEST_F(PostWork, NamesThePeopleThenMarksReady) {
  start(true);
  complete_post_work(app_, "m1");
  EXPECT_EQ(rows("SELECT title FROM meeting"), "Lee");
  EXPECT_EQ(rows("SELECT meetingId FROM sync_ready"), "m1");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_post_waiting"), "0");
}

TEST_F(PostWork, WithPeopleTitlesOffOnlyMarksReady) {
  start(false);
  complete_post_work(app_, "m1");
  EXPECT_EQ(rows("SELECT title FROM meeting"), "New recording");
  EXPECT_EQ(rows("SELECT meetingId FROM sync_ready"), "m1");
}

TEST_F(PostWork, ResumedMeetingStaysQueuedWithoutALog) {
  start(false);
  exec("UPDATE meeting SET state = 'recording'");
  // Marking a resumed meeting succeeds without changing a row, so there is no failure to warn
  // about. The capture starts after the set-up, so the set-up's own lines do not count.
  vorma::testing::LogCapture logs;
  complete_post_work(app_, "m1");
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_EQ(rows("SELECT count(*) FROM sync_ready"), "0");
  EXPECT_EQ(rows("SELECT meetingId FROM meeting_post_waiting"), "m1");
}

TEST_F(PostWork, FailedMarkIsLoggedAtWarn) {
  // With people titles off, the failed mark is the one thing left to log, which is what lets the
  // test expect exactly one line.
  start(false);
  exec("CREATE TRIGGER refuse BEFORE INSERT ON sync_ready BEGIN SELECT RAISE(ABORT, 'refused'); "
       "END");
  vorma::testing::LogCapture logs;
  complete_post_work(app_, "m1");
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].level, log::Level::Warn);
  EXPECT_EQ(logs.lines()[0].message,
            "sync: mark_ready failed meeting=m1: Failed to mark meeting m1 ready to sync: refused");
  // The waiting row survives the failure, so the meeting can be picked up again.
  EXPECT_EQ(rows("SELECT meetingId FROM meeting_post_waiting"), "m1");
}

TEST_F(PostWork, MarkPostWorkDoneRunsTheTaskOnTheBlockingPool) {
  start(true);
  mark_post_work_done(app_, "m1");
  // The call returns before the task has run, so the test polls: up to 500 waits of 10 ms, about
  // five seconds, ending as soon as the ready row appears. If it never appears, the assertion
  // below fails instead of the test hanging.
  for (int i = 0; i < 500 && rows("SELECT count(*) FROM sync_ready") != "1"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(rows("SELECT meetingId FROM sync_ready"), "m1");
}

} // namespace
} // namespace vorma::app::meetings
