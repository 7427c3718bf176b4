/*
 * Runs the two meeting page commands against a test library holding one meeting with three lines
 * and one with none. The tests call each command by name with JSON arguments and compare the
 * answer, covering unknown ids, argument errors, the state taken from the app, and the layouts and
 * filters of the transcript.
 */
#include "app/transcript/chrome_commands.h"

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/commands/testing/command_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/transcript/meeting_chrome.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::transcript {
namespace {

// Gives the same origin for every meeting id, so "Phone" in an answer shows that the managed
// service was asked.
class NamedOrigin final : public SyncOrigins {
public:
  std::optional<std::string> synced_from(std::string_view) override { return "Phone"; }
};

class ChromeCommands : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    // The base fixture must be set up first, since the lines below use its state and its library.
    commands::testing::LibraryCommandTest::SetUp();
    state_->media_dir = "/media";
    state_->session = std::make_shared<session::SessionRegistry>();
    // The three lines differ in what the transcript tests need: l1 has no speaker and starts just
    // before 60, l2 has a speaker and starts exactly at 60, and l3 comes from the system source
    // and starts at 120. Their createdAt values 10, 20 and 30 serve the `since` filter.
    exec("INSERT INTO meeting (id, title, startedAt, endedAt, state) VALUES "
         "('m', 'Weekly', 1000, 2000, 'ended'), ('empty', NULL, 0, NULL, 'ended');"
         "INSERT INTO speaker (id, label) VALUES ('ann', 'Ann');"
         "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
         "createdAt) VALUES "
         "('l1', 'm', NULL, 'microphone', 'before', 59.5, 60, 10),"
         "('l2', 'm', 'ann', 'microphone', 'at sixty', 60, 61, 20),"
         "('l3', 'm', NULL, 'system', 'at one twenty', 120, 121, 30)");
  }

  CommandResult transcript(Json args) {
    return call("db_get_formatted_transcript", std::move(args),
                db_get_formatted_transcript_command);
  }
};

TEST_F(ChromeCommands, ChromeOfAnUnknownMeetingIsNull) {
  auto answer =
      call("db_get_meeting_chrome", Json{{"meetingId", "ghost"}}, db_get_meeting_chrome_command);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
}

TEST_F(ChromeCommands, ChromeWithoutAMeetingIdIsAnArgumentError) {
  auto answer = call("db_get_meeting_chrome", Json::object(), db_get_meeting_chrome_command);
  ASSERT_FALSE(answer);
  // The message names both the command and the key, so the name passed to call() matters here.
  EXPECT_EQ(answer.error().message, "command db_get_meeting_chrome missing required key meetingId");
}

TEST_F(ChromeCommands, ChromeTakesThePendingRecordingTheMediaFolderAndTheSyncService) {
  exec("UPDATE meeting SET state = 'scheduled' WHERE id = 'm';"
       "INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt) VALUES "
       "('shot', 'm', 3, 640, 480, 1)");
  // The parked start is what turns the stored state 'scheduled' into the "starting" expected
  // below.
  ASSERT_TRUE(state_->session->pending().set_pending_start(
      session::PendingResume{"m", std::nullopt, false}));
  app_.manage<SyncOrigins>(std::make_shared<NamedOrigin>());

  auto answer =
      call("db_get_meeting_chrome", Json{{"meetingId", "m"}}, db_get_meeting_chrome_command);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["meeting"]["state"], "starting");
  // The inserted row has no path. The expected one is the media folder, the screenshot's id and
  // ".png".
  EXPECT_EQ((*answer)["screenshots"][0]["path"], "/media/shot.png");
  EXPECT_EQ((*answer)["syncedFrom"], "Phone");
  EXPECT_EQ((*answer)["segmentCount"], 3);
  EXPECT_EQ((*answer)["firstSegments"].size(), 3u);
}

TEST_F(ChromeCommands, TranscriptLayoutsAndFilters) {
  // The start time 1000 is in seconds, 16 minutes 40 after the epoch, hence 00:16. The stamp of
  // 59.5 is cut to 00:59, not rounded up. A line without a speaker is named after its source:
  // Microphone, or Speaker for system sound.
  const std::string markdown = "# Weekly\n*1 Jan 1970, 00:16*\n\n"
                               "**Microphone** [00:59]: before\n\n"
                               "**Ann** [01:00]: at sixty\n\n"
                               "**Speaker** [02:00]: at one twenty\n";
  const std::string plain = "Weekly\n1 Jan 1970, 00:16\n\n"
                            "**Microphone [00:59]:** before\n"
                            "**Ann [01:00]:** at sixty\n"
                            "**Speaker [02:00]:** at one twenty";
  // The range takes its start and leaves out its end: from 60 to 120 keeps the line at 60 and
  // drops those at 59.5 and 120. `since` is strict, so 20 drops the line created at 20, and that
  // answer also has no title or date. The format name is matched by case, so "Markdown" falls to
  // the plain layout.
  struct Case {
    const char* name;
    Json args;
    std::string text;
  } cases[] = {
      {"omitted", Json{{"meetingId", "m"}}, markdown},
      {"null", Json{{"meetingId", "m"}, {"options", nullptr}}, markdown},
      {"empty object", Json{{"meetingId", "m"}, {"options", Json::object()}}, markdown},
      {"six nulls",
       Json{{"meetingId", "m"},
            {"options", Json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr})}},
       markdown},
      // A record without includeTimestamps keeps them on.
      {"plain", Json{{"meetingId", "m"}, {"options", {{"format", "plain"}}}}, plain},
      {"capital Markdown is plain", Json{{"meetingId", "m"}, {"options", {{"format", "Markdown"}}}},
       plain},
      {"range, no stamps",
       Json{{"meetingId", "m"},
            {"options",
             {{"format", "plain"}, {"includeTimestamps", false}, {"from", 60}, {"to", 120}}}},
       "Weekly\n1 Jan 1970, 00:16\n\n**Ann:** at sixty"},
      {"since", Json{{"meetingId", "m"}, {"options", {{"since", 20}}}},
       "**Speaker** [02:00]: at one twenty\n"},
      {"system only",
       Json{{"meetingId", "m"}, {"options", {{"source", "system"}, {"format", "plain"}}}},
       "Weekly\n1 Jan 1970, 00:16\n\n**Speaker [02:00]:** at one twenty"},
      {"nothing to show", Json{{"meetingId", "empty"}}, ""},
  };
  for (const auto& c : cases) {
    auto answer = transcript(c.args);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().message;
    // Checked before the text is read, because a null answer holds no string to get.
    ASSERT_TRUE(answer->is_string()) << c.name << ": " << answer->dump();
    EXPECT_EQ(answer->get<std::string>(), c.text) << c.name;
  }
}

TEST_F(ChromeCommands, TranscriptOfAnUnknownMeetingIsNull) {
  auto answer = transcript(Json{{"meetingId", "ghost"}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
}

TEST_F(ChromeCommands, TranscriptOptionsOfTheWrongShapeAreArgumentErrors) {
  // The array form needs six values, so five are refused, even though six nulls are accepted
  // above.
  const Json bad[] = {
      Json::array({nullptr, nullptr, nullptr, nullptr, nullptr}),
      Json{{"includeTimestamps", "yes"}},
      Json("plain"),
  };
  for (const auto& options : bad) {
    auto answer = transcript(Json{{"meetingId", "m"}, {"options", options}});
    ASSERT_FALSE(answer) << options.dump();
    EXPECT_TRUE(answer.error().message.starts_with(
        "invalid args `options` for command `db_get_formatted_transcript`: "))
        << answer.error().message;
  }
}

} // namespace
} // namespace vorma::app::transcript
