#include "app/meetings/lifecycle_commands.h"

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/ids.h"

namespace vorma::app::meetings {
namespace {

class CreateManualMeeting : public database::testing::LibraryTest {
protected:
  CreateManualMeeting() : runtime_(1, 1), app_(shell_, runtime_) {}

  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    state_->db = pool_;
    app_.register_state(state_);
  }

  CommandResult call(Json args) {
    CommandContext context("db_create_manual_meeting", std::move(args), "main", app_);
    return db_create_manual_meeting_command(context);
  }

  std::vector<std::string> events() const { return shell_.emitted_text(); }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

TEST_F(CreateManualMeeting, WithoutDurationHasNoEndAndAnnouncesUpcomingOnly) {
  auto answer = call(Json{{"title", "Weekly"}, {"startedAt", 1700000000.5}});
  ASSERT_TRUE(answer) << answer.error().message;
  const auto& m = *answer;
  EXPECT_TRUE(is_uuid_v4(m["id"].get<std::string>()));
  EXPECT_EQ(m["title"], "Weekly");
  EXPECT_EQ(m["startedAt"], 1700000000.5);
  EXPECT_TRUE(m["endedAt"].is_null());
  EXPECT_EQ(m["state"], "scheduled");
  EXPECT_EQ(m["source"], "manual");
  EXPECT_EQ(m["contentKind"], "meeting");
  EXPECT_EQ(m.size(), 26u);
  EXPECT_EQ(rows("SELECT id, state FROM meeting"), m["id"].get<std::string>() + "|scheduled");
  EXPECT_EQ(events(), (std::vector<std::string>{R"(db:invalidated {"domains":["upcoming"]})"}));
}

TEST_F(CreateManualMeeting, NotesDurationAndLinkAreStored) {
  auto answer = call(Json{{"title", "Plan"},
                          {"startedAt", 1000},
                          {"durationMinutes", 30},
                          {"notes", "bring slides"},
                          {"meetingUrl", "https://meet.example/abc"}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["humanNotes"], "bring slides");
  EXPECT_EQ((*answer)["endedAt"], 2800.0);
  EXPECT_EQ((*answer)["meetingUrl"], "https://meet.example/abc");
  EXPECT_EQ(rows("SELECT humanNotes, endedAt, meetingUrl FROM meeting"),
            "bring slides|2800.0|https://meet.example/abc");
}

TEST_F(CreateManualMeeting, FailureSendsNothing) {
  exec("CREATE TRIGGER refuse BEFORE INSERT ON meeting BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto answer = call(Json{{"title", "x"}, {"startedAt", 1}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Failed to insert manual meeting: refused");
  EXPECT_TRUE(events().empty());
}

TEST_F(CreateManualMeeting, BadArgumentsAreRefused) {
  EXPECT_FALSE(call(Json{{"startedAt", 1}}));
  EXPECT_FALSE(call(Json{{"title", "x"}, {"startedAt", "soon"}}));
  EXPECT_FALSE(call(Json{{"title", "x"}, {"startedAt", 1}, {"durationMinutes", "long"}}));
  EXPECT_TRUE(events().empty());
}

} // namespace
} // namespace vorma::app::meetings
