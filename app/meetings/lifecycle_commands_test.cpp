/*
 * Runs db_create_manual_meeting against a test library and checks the answer, the rows in the
 * meeting table and the events recorded by the fake shell. SetUp puts the library's pool into the
 * state and registers that state with the app, through which the command finds its library. A
 * refused call has to leave no trace, so the failure tests look at the events, the row count or
 * both.
 */
#include "app/meetings/lifecycle_commands.h"

#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/text/limits.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/ids.h"

namespace vorma::app::meetings {
namespace {

class CreateManualMeeting : public database::testing::LibraryTest {
protected:
  CreateManualMeeting() : runtime_(1, 1), app_(shell_, runtime_) {}

  void SetUp() override {
    // Has to come first: the next line copies the fixture's pool_ into the state.
    database::testing::LibraryTest::SetUp();
    state_->db = pool_;
    app_.register_state(state_);
  }

  // Calls the command function directly, so no lookup by name takes part.
  CommandResult call(Json args) {
    CommandContext context("db_create_manual_meeting", std::move(args), "main", app_);
    return db_create_manual_meeting_command(context);
  }

  std::vector<std::string> events() const { return shell_.emitted_text(); }

  // app_ is built from shell_ and runtime_, so both must be declared before it; members are
  // destroyed in reverse order, which makes app_ go before them.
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
  // The half second survives: start times are not rounded to whole seconds.
  EXPECT_EQ(m["startedAt"], 1700000000.5);
  EXPECT_TRUE(m["endedAt"].is_null());
  EXPECT_EQ(m["state"], "scheduled");
  EXPECT_EQ(m["source"], "manual");
  EXPECT_EQ(m["contentKind"], "meeting");
  EXPECT_EQ(m.size(), 26u);
  EXPECT_EQ(rows("SELECT id, state FROM meeting"), m["id"].get<std::string>() + "|scheduled");
  // Exactly one event, naming one domain.
  EXPECT_EQ(events(), (std::vector<std::string>{R"(db:invalidated {"domains":["upcoming"]})"}));
}

// The schedule dialog sends "" for a title left empty: the meeting gets the
// default name. A title that draws nothing means the same.
TEST_F(CreateManualMeeting, ABlankTitleGivesTheDefaultName) {
  for (const char* blank : {"", "\u200b\u200b\u200d"}) {
    SCOPED_TRACE(blank);
    // Removes the row of the round before, so that the query below sees a single one.
    exec("DELETE FROM meeting");
    auto answer = call(Json{{"title", blank}, {"startedAt", 1700000000.5}});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ((*answer)["title"], "New recording");
    // The default goes into title alone; humanTitle stays NULL.
    EXPECT_EQ(rows("SELECT title, humanTitle FROM meeting"), "New recording|NULL");
  }
}

TEST_F(CreateManualMeeting, NotesDurationAndLinkAreStored) {
  auto answer = call(Json{{"title", "Plan"},
                          {"startedAt", 1000},
                          {"durationMinutes", 30},
                          {"notes", "bring slides"},
                          {"meetingUrl", "https://meet.example/abc"}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["humanNotes"], "bring slides");
  // 1000 + 30 * 60 = 2800. The integers in the arguments are accepted where the command reads
  // doubles.
  EXPECT_EQ((*answer)["endedAt"], 2800.0);
  EXPECT_EQ((*answer)["meetingUrl"], "https://meet.example/abc");
  EXPECT_EQ(rows("SELECT humanNotes, endedAt, meetingUrl FROM meeting"),
            "bring slides|2800.0|https://meet.example/abc");
}

TEST_F(CreateManualMeeting, FailureSendsNothing) {
  // The trigger lets the arguments pass their checks and fails the insert itself, which shows that
  // the event waits for a successful write.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON meeting BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto answer = call(Json{{"title", "x"}, {"startedAt", 1}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Failed to insert manual meeting: refused");
  EXPECT_TRUE(events().empty());
}

TEST_F(CreateManualMeeting, BadArgumentsAreRefused) {
  EXPECT_FALSE(call(Json{{"startedAt", 1}}));
  EXPECT_FALSE(call(Json{{"title", "x"}, {"startedAt", "soon"}}));
  // An optional argument of the wrong type is an error; it is not treated as absent.
  EXPECT_FALSE(call(Json{{"title", "x"}, {"startedAt", 1}, {"durationMinutes", "long"}}));
  EXPECT_TRUE(events().empty());
}

// Times that cannot be shown as a date (an export would read 1 January 1970)
// are refused before anything is stored; the years 1970 to 9999 are kept.
TEST_F(CreateManualMeeting, ImpossibleTimesAreRefusedAndNothingIsStored) {
  struct Case {
    double started_at;
    // nullopt leaves durationMinutes out of the call altogether.
    std::optional<double> minutes;
    const char* error;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 253402300800 is the first second of the year 10000 in UTC. The infinite start comes with a
  // valid duration, so the start's error is the one reported. In the last case start and duration
  // are each fine alone, but 253402300000 + 60 * 60 = 253402303600 runs past the limit.
  const Case refused[] = {
      {1e308, std::nullopt, "Start time is out of range."},
      {-1.0, std::nullopt, "Start time is out of range."},
      {253402300800.0, std::nullopt, "Start time is out of range."},
      {nan, std::nullopt, "Start time is out of range."},
      {inf, 30.0, "Start time is out of range."},
      {1700000000.0, -1.0, "Duration cannot be negative."},
      {1700000000.0, -inf, "Duration cannot be negative."},
      {1700000000.0, 1e300, "Duration is out of range."},
      {1700000000.0, nan, "Duration is out of range."},
      {253402300000.0, 60.0, "Duration is out of range."},
  };
  for (const Case& c : refused) {
    Json args{{"title", "x"}, {"startedAt", c.started_at}};
    if (c.minutes) args["durationMinutes"] = *c.minutes;
    auto answer = call(args);
    ASSERT_FALSE(answer) << c.started_at << " " << c.minutes.value_or(0);
    EXPECT_EQ(answer.error().message, c.error) << c.started_at << " " << c.minutes.value_or(0);
  }
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");
  EXPECT_TRUE(events().empty());

  // Both ends of the range and a zero duration are accepted. The last case ends at 253402300000 +
  // 13 * 60 = 253402300780, 20 seconds before the limit.
  const Case kept[] = {{0.0, std::nullopt, ""},
                       {253402300799.0, std::nullopt, ""},
                       {1700000000.0, 0.0, ""},
                       {253402300000.0, 13.0, ""}};
  for (const Case& c : kept) {
    Json args{{"title", "x"}, {"startedAt", c.started_at}};
    if (c.minutes) args["durationMinutes"] = *c.minutes;
    auto answer = call(args);
    EXPECT_TRUE(answer) << c.started_at << ": " << answer.error().message;
  }
  // The four kept cases alone, as the refused ones left the table empty.
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "4");
}

TEST_F(CreateManualMeeting, AnOverlongTitleOrNotesOrANulAreRefusedAndNothingIsStored) {
  struct Case {
    Json args;
    const char* error;
  };
  // One character over each limit, the smallest input that must be refused.
  const std::string title(text::kMaxNameLength + 1, 't');
  const std::string notes(text::kMaxNotesLength + 1, 'n');
  // The texts with a NUL are built with an explicit length, because std::string would end a bare
  // literal at the NUL.
  const Case refused[] = {
      {Json{{"title", title}, {"startedAt", 1}}, "Meeting title can have at most 500 characters."},
      {Json{{"title", "x"}, {"startedAt", 1}, {"notes", notes}},
       "Meeting notes can have at most 500,000 characters."},
      // SQLite's text functions would see only what comes before a NUL.
      {Json{{"title", std::string("a\0b", 3)}, {"startedAt", 1}},
       "Meeting title holds a NUL character."},
      {Json{{"title", "x"}, {"startedAt", 1}, {"notes", std::string("line\n\0", 6)}},
       "Meeting notes holds a NUL character."},
  };
  for (const Case& c : refused) {
    auto answer = call(c.args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, c.error);
  }
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");
  EXPECT_TRUE(events().empty());
  // Tabs, line breaks and other control characters are kept as given.
  auto kept = call(Json{{"title", "a\tb\u0001"}, {"startedAt", 1}, {"notes", "one\r\ntwo\t"}});
  ASSERT_TRUE(kept) << kept.error().message;
  // a, tab, b and U+0001 make 4; "one", CR, LF, "two" and tab make 9. Nothing was trimmed or
  // converted.
  EXPECT_EQ(rows("SELECT length(title), length(humanNotes) FROM meeting"), "4|9");
}

} // namespace
} // namespace vorma::app::meetings
