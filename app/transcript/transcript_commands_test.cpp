/*
 * Calls the transcript commands directly, each with its own CommandContext, and compares the JSON
 * or error text they answer. TranscriptCommands puts the test library's pool behind an application
 * with a fake shell; FindSpeakers replaces the speakers with a set chosen to tell sorting and
 * filtering rules apart. The last test needs neither and checks how screenshots are written as
 * JSON.
 */
#include "app/transcript/transcript_commands.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::transcript {
namespace {

class TranscriptCommands : public database::testing::LibraryTest {
protected:
  TranscriptCommands() : runtime_(1, 1), app_(shell_, runtime_) {}

  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    // The commands reach the database through the application, so the fixture's pool has to be in
    // the state they will look it up from.
    state_->db = pool_;
    app_.register_state(state_);
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m', 0, 'ended');"
         "INSERT INTO meeting (id, startedAt, state) VALUES ('n', 0, 'ended');"
         "INSERT INTO meeting (id, startedAt, state) VALUES ('o', 0, 'ended')");
  }

  CommandResult fetch_segments(Json args) {
    CommandContext context("db_fetch_segments", std::move(args), "main", app_);
    return db_fetch_segments_command(context);
  }

  CommandResult find(Json args) {
    CommandContext context("db_find_speakers", std::move(args), "main", app_);
    return db_find_speakers_command(context);
  }

  // The ids of a speaker list answer, in order.
  std::string ids(const CommandResult& answer) {
    // A failed command becomes part of the compared string, so a mismatch prints the error text
    // instead of dereferencing an empty result.
    if (!answer) return "error: " + answer.error().message;
    std::string out;
    for (const auto& speaker : *answer)
      out += (out.empty() ? "" : ",") + speaker["id"].get<std::string>();
    return out;
  }

  // Members are built in the order they are declared, and app_ takes shell_ and runtime_ in its
  // constructor, so both must stay above it.
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

TEST_F(TranscriptCommands, FetchSegmentsAnswersTheLinesWithoutEmbeddings) {
  // 9e999 is too large for a double and SQLite stores it as infinity, which is why endTime of
  // 'early' is null below. 'late' is inserted first but must come second, its embedding must not
  // show up, and 'other' belongs to a different meeting.
  exec("INSERT INTO speaker (id, label, color) VALUES ('ana', 'Ana', 4);"
       "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
       "createdAt, embedding, wordTimings, redacted, confidence) VALUES "
       "('late', 'm', 'ana', 'system', 'b', 9, 10, 2, x'01', '[]', 1, 0.83),"
       "('early', 'm', NULL, 'microphone', 'a', 1, 9e999, 1, NULL, NULL, 0, NULL),"
       "('other', 'n', NULL, 'microphone', 'z', 0, 1, 1, NULL, NULL, 0, NULL)");
  auto answer = fetch_segments(Json{{"meetingId", "m"}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->dump(),
            R"([{"id":"early","meetingId":"m","speakerId":null,"source":"microphone","text":"a",)"
            R"("startTime":1.0,"endTime":null,"createdAt":1.0,"wordTimings":null,)"
            R"("manualAssignment":false,"important":false,"redacted":false,)"
            R"("assignmentKind":null,"speakerColor":null,"embeddingWindowStartSec":null,)"
            R"("embeddingWindowLenSec":null,"embeddingAmbiguous":false,"language":null,)"
            R"("confidence":null,"runnerUp":null},)"
            R"({"id":"late","meetingId":"m","speakerId":"ana","source":"system","text":"b",)"
            R"("startTime":9.0,"endTime":10.0,"createdAt":2.0,"wordTimings":"[]",)"
            R"("manualAssignment":false,"important":false,"redacted":true,)"
            R"("assignmentKind":null,"speakerColor":4,"embeddingWindowStartSec":null,)"
            R"("embeddingWindowLenSec":null,"embeddingAmbiguous":false,"language":null,)"
            R"("confidence":0.83,"runnerUp":null}])");
}

TEST_F(TranscriptCommands, FetchSegmentsOfNoLinesIsAnEmptyArray) {
  for (const char* id : {"m", "nobody"}) {
    auto answer = fetch_segments(Json{{"meetingId", id}});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->dump(), "[]");
  }
  // Without the key the command fails on its arguments and never gets as far as the read.
  auto missing = fetch_segments(Json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "command db_fetch_segments missing required key meetingId");
}

TEST_F(TranscriptCommands, FetchSegmentsPassesTheReadErrorThrough) {
  exec("DROP TABLE segment");
  auto answer = fetch_segments(Json{{"meetingId", "m"}});
  ASSERT_FALSE(answer);
  // A reader prepared against the old schema finds out only when it runs.
  EXPECT_TRUE(answer.error().message == "Failed to prepare segment fetch: no such table: segment" ||
              answer.error().message == "Failed to query segments for m: no such table: segment")
      << answer.error().message;
}

class FindSpeakers : public TranscriptCommands {
protected:
  void SetUp() override {
    // The base has to run first: the participants inserted here refer to its meetings m, n and o.
    TranscriptCommands::SetUp();
    // zed takes part in two meetings, ana and bob in one, anon and cy in none.
    exec("DELETE FROM speaker;"
         "INSERT INTO speaker (id, label, color) VALUES ('zed', 'Zed', 1), ('ana', 'ana', 2), "
         "('bob', 'Bob', 3), ('anon', NULL, 4), ('cy', 'Cy_x', 5), ('broken', 'Broken', 'red');"
         "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES "
         "('m', 'zed', 0), ('n', 'zed', 0), ('n', 'bob', 0), ('o', 'ana', 0);"
         "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
         "createdAt) VALUES ('s', 'm', 'anon', 'microphone', '', 0, 1, 1)");
  }
};

// The expected order is worked out from the rows: zed leads with two meetings; bob and ana have
// one each, and "Bob" comes before "ana" because capitals sort first in byte order. cy and anon
// have none, and the missing label goes last, although SQLite by default sorts NULL first.
// 'broken' has the text 'red' as its colour, so it is skipped with a warning.
TEST_F(FindSpeakers, WithoutFiltersEveryReadableSpeakerByParticipationThenLabel) {
  vorma::testing::LogCapture logs;
  // Four ways of giving no filter: no key, null, an empty object and an array of two nulls. All
  // must give the same list.
  for (Json args : {Json::object(), Json{{"filters", nullptr}}, Json{{"filters", Json::object()}},
                    Json{{"filters", Json::array({nullptr, nullptr})}}})
    EXPECT_EQ(ids(find(args)), "zed,bob,ana,cy,anon") << args.dump();
  EXPECT_TRUE(logs.contains("Skipping malformed speaker row: "));
}

TEST_F(FindSpeakers, SpeakerObjectsHaveFourKeys) {
  // The lower-case filter finds "Zed". Notes were never set and are written as null, not left out.
  auto answer = find(Json{{"filters", {{"label", "zed"}}}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->dump(), R"([{"id":"zed","label":"Zed","notes":null,"color":1}])");
}

TEST_F(FindSpeakers, FilterTable) {
  struct Case {
    Json filters;
    const char* ids;
  };
  // 'anon' counts for meeting m only through its segment, as it is not a participant. "AN" does
  // not find it, because its label is NULL and the id is not searched. "_" matches any one
  // character; taken literally it would find only 'Cy_x'. In the case with both filters, zed is in
  // n but has no "b" in its label.
  for (const Case& c : {
           Case{{{"meetingId", "m"}}, "zed,anon"},            // participant and attributed
           Case{Json::array({"m", nullptr}), "zed,anon"},     // same, as an array
           Case{{{"label", "AN"}}, "ana"},                    // ASCII case-insensitive
           Case{{{"label", ""}}, "zed,bob,ana,cy"},           // any label, never a missing one
           Case{{{"label", "_"}}, "zed,bob,ana,cy"},          // a LIKE wildcard, as stored
           Case{{{"meetingId", "n"}, {"label", "b"}}, "bob"}, // both must hold
           Case{{{"meetingId", "nobody"}}, ""},
       })
    EXPECT_EQ(ids(find(Json{{"filters", c.filters}})), c.ids) << c.filters.dump();
}

TEST_F(FindSpeakers, MalformedFiltersAreArgumentErrors) {
  // Arrays of zero, one and three elements have the wrong length, 3 is neither an array nor an
  // object, and the last has a label that is not a string. The outer text must be the same for
  // each of them.
  for (Json filters : {Json::array(), Json::array({"m"}), Json::array({"m", nullptr, nullptr}),
                       Json(3), Json{{"label", 5}}}) {
    auto answer = find(Json{{"filters", filters}});
    ASSERT_FALSE(answer) << filters.dump();
    EXPECT_TRUE(answer.error().message.starts_with("invalid args `filters` for command "
                                                   "`db_find_speakers`: "))
        << answer.error().message;
  }
}

TEST(ScreenshotJson, PathOnlyWhenPresent) {
  // An unset segmentId is written as null, while an unset path drops its key, so the two optional
  // fields behave differently.
  screenshot::Screenshot shot{"s", "m", std::nullopt, 1.5, 640, 480, 100, std::nullopt};
  EXPECT_EQ(screenshot::write_screenshot_json(shot).dump(),
            R"({"id":"s","meetingId":"m","segmentId":null,"startTime":1.5,"width":640,)"
            R"("height":480,"createdAt":100.0})");
  shot.segment_id = "seg";
  shot.path = "/media/s.png";
  // NaN cannot be written in JSON and must come out as null; the path, now set, is added as the
  // last key.
  shot.start_time = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(screenshot::write_screenshot_json(shot).dump(),
            R"({"id":"s","meetingId":"m","segmentId":"seg","startTime":null,"width":640,)"
            R"("height":480,"createdAt":100.0,"path":"/media/s.png"})");
}

} // namespace
} // namespace vorma::app::transcript
