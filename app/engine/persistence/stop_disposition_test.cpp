#include "app/engine/persistence/stop_disposition.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "app/engine/persistence/testing/stop_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using testing::stop::kMeeting;

class StopDispositionTest : public testing::stop::StopFixture {
protected:
  void SetUp() override {
    StopFixture::SetUp();
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES ('{}', 1, 'ended')",
                     kMeeting));
  }
  void call() {
    exec(fmt::format("UPDATE meeting SET detectedApp = 'zoom' WHERE id = '{}'", kMeeting));
  }
  void line(std::string_view id, std::string_view source, double start, double end) {
    exec(fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                     "createdAt) VALUES ('{}', '{}', '{}', 'words', {}, {}, 1)",
                     id, kMeeting, source, start, end));
  }
};

struct Case {
  std::string name;
  std::string sql; // run on the meeting ('{}' is its id)
  bool claimed = false;
  bool transcribed = false;
  bool rule_on = true;
  StopDisposition expected;
};

TEST_F(StopDispositionTest, FollowsTheRuleTable) {
  const std::string call = "UPDATE meeting SET detectedApp = 'zoom' WHERE id = '{0}';";
  const std::string link =
      "UPDATE meeting SET meetingUrl = 'https://meet.example/x' WHERE id = '{0}';";
  const auto mic = [](std::string_view id, double start, double end) {
    return fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                       "createdAt) VALUES ('{}', '{{0}}', 'microphone', 'w', {}, {}, 1);",
                       id, start, end);
  };
  const std::string system = "INSERT INTO segment (id, meetingId, source, text, startTime, "
                             "endTime, createdAt) VALUES ('s1', '{0}', 'system', 'w', 0, 1, 1);";
  const std::vector<Case> cases = {
      {"claimed discard wins", call + mic("a", 0, 30), true, false, true,
       StopDisposition::ClaimedDiscard},
      {"claimed discard with the rule off", "", true, false, false,
       StopDisposition::ClaimedDiscard},
      {"rule off keeps an unjoined call", call, false, false, false, StopDisposition::Keep},
      {"call with 9.9 s of mic speech", call + mic("a", 0, 9.9), false, false, true,
       StopDisposition::Delete},
      {"call with exactly 10.0 s", call + mic("a", 0, 10.0), false, false, true,
       StopDisposition::MicOnly},
      {"meeting link counts as a call", link + mic("a", 0, 3), false, false, true,
       StopDisposition::Delete},
      {"overlaps count once: 0-8 and 4-12 give 12 s", call + mic("a", 0, 8) + mic("b", 4, 12),
       false, false, true, StopDisposition::MicOnly},
      {"overlaps count once: 0-6 and 3-9.5 give 9.5 s", call + mic("a", 0, 6) + mic("b", 3, 9.5),
       false, false, true, StopDisposition::Delete},
      {"a system line keeps a call", call + system, false, false, true, StopDisposition::Keep},
      {"not a call, nothing stored", "", false, false, true, StopDisposition::NothingCaptured},
      {"not a call, one line", mic("a", 0, 1), false, false, true, StopDisposition::Keep},
      {"text transcribed but none stored", call, false, true, true, StopDisposition::Keep},
      {"human notes keep it", call + "UPDATE meeting SET humanNotes = ' x ' WHERE id = '{0}';",
       false, false, true, StopDisposition::Keep},
      {"blank human notes do not", call + "UPDATE meeting SET humanNotes = '   ' WHERE id = '{0}';",
       false, false, true, StopDisposition::Delete},
      {"a note with text keeps it",
       call + "INSERT INTO note (id, meetingId, text, createdAt, updatedAt) VALUES "
              "('n1', '{0}', 'todo', 1, 1);",
       false, false, true, StopDisposition::Keep},
      {"a screenshot keeps it",
       call + "INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt) "
              "VALUES ('sc1', '{0}', 0, 10, 10, 1);",
       false, false, true, StopDisposition::Keep},
      {"an empty human title keeps it",
       call + "UPDATE meeting SET humanTitle = '' WHERE id = '{0}';", false, false, true,
       StopDisposition::Keep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM segment; DELETE FROM note; DELETE FROM screenshot;");
    exec(fmt::format("UPDATE meeting SET detectedApp = NULL, meetingUrl = NULL, humanNotes = "
                     "NULL, humanTitle = NULL WHERE id = '{}'",
                     kMeeting));
    if (!c.sql.empty()) exec(fmt::format(fmt::runtime(c.sql), kMeeting));
    settings::Settings settings;
    settings.delete_unjoined_calls = c.rule_on;
    use_settings(settings);
    EXPECT_EQ(stop_disposition_name(
                  decide_stop_disposition(app, pool(), kMeeting, c.claimed, c.transcribed)),
              stop_disposition_name(c.expected));
  }
}

TEST_F(StopDispositionTest, LogsTheCallVerdictWithOneDecimal) {
  call();
  line("a", "microphone", 0, 4.25);
  vorma::testing::LogCapture logs;
  EXPECT_EQ(decide_stop_disposition(app, pool(), kMeeting, false, false), StopDisposition::Delete);
  EXPECT_TRUE(logs.contains(fmt::format(
      "Stop disposition: {} is a call nobody joined (4.2s of mic speech) — deleting", kMeeting)));
}

TEST_F(StopDispositionTest, MissingRowKeeps) {
  vorma::testing::LogCapture logs;
  EXPECT_EQ(decide_stop_disposition(app, pool(), testing::stop::kOtherMeeting, false, false),
            StopDisposition::Keep);
  EXPECT_TRUE(logs.contains("not found or unreadable — keeping"));
}

TEST_F(StopDispositionTest, FailedCheckKeeps) {
  call();
  exec("DROP TABLE screenshot");
  vorma::testing::LogCapture logs;
  EXPECT_EQ(decide_stop_disposition(app, pool(), kMeeting, false, false), StopDisposition::Keep);
  EXPECT_TRUE(
      logs.contains(fmt::format("Stop disposition: user-content check failed for {}", kMeeting)));
}

TEST_F(StopDispositionTest, WithoutTheStateTheChecksDecide) {
  // The setting is off, but a handle without a state cannot read it.
  settings::Settings off;
  off.delete_unjoined_calls = false;
  use_settings(off);
  shell::testing::FakeShell other_shell;
  AppHandle bare{other_shell, runtime};
  call();
  EXPECT_EQ(decide_stop_disposition(bare, pool(), kMeeting, false, false), StopDisposition::Delete);
}

} // namespace
} // namespace vorma::app::engine
