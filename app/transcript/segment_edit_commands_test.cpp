/*
 * Drives the segment edit commands against a library with one meeting and two lines, and checks
 * three things: the answer, the stored rows and the events sent to the windows. Events are
 * compared as complete ordered lists, so an extra, missing or misplaced one fails a test. The
 * failure tests look for an empty event list and unchanged rows. Naming meetings after their
 * people is switched on, which makes title refreshes visible after a merge or delete.
 */
#include "app/transcript/segment_edit_commands.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/commands/testing/command_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/text/limits.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::transcript {
namespace {

class SegmentEditCommands : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    commands::testing::LibraryCommandTest::SetUp();
    // Without this setting the title tests would have nothing to observe, so the fixture replaces
    // the settings store with one that has it on.
    settings::Settings settings = settings::default_settings();
    settings.name_meetings_after_people = true;
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", settings);
    // Ana and Bob have one line each, so removing either line leaves a single speaker to name the
    // meeting after. Line a has no word timings and b has some, which gives the split its midpoint
    // case and the text update a value to overwrite.
    exec("INSERT INTO meeting (id, startedAt, state, title) VALUES ('m', 0, 'ended', "
         "'New recording');"
         "INSERT INTO speaker (id, label, color) VALUES ('ana', 'Ana', 4);"
         "INSERT INTO speaker (id, label, color) VALUES ('bob', 'Bob', 5);"
         "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
         "createdAt, wordTimings) VALUES "
         "('a', 'm', 'ana', 'microphone', 'one two', 1, 3, 1, NULL),"
         "('b', 'm', 'bob', 'microphone', 'three', 3, 4, 2, 'old')");
  }

  std::vector<std::string> events() const { return shell_.emitted_text(); }
  // Takes the domains already quoted and separated by commas, and builds the text the fake shell
  // records: event name, a space, then the payload.
  static std::string invalidated(const char* domains) {
    return fmt::format(R"(db:invalidated {{"domains":[{}]}})", domains);
  }
};

TEST_F(SegmentEditCommands, TextUpdateStoresTimingsAsSentAndClearsThemWhenMissing) {
  struct Case {
    const char* name;
    Json args;
    const char* stored;
  };
  // The cases run in turn on the same line b, so each one also overwrites what the one before it
  // stored. An empty string is kept as an empty string, whereas null and a missing key both end as
  // NULL.
  const Case cases[] = {
      {"timings sent", Json{{"segmentId", "b"}, {"text", "tree"}, {"wordTimings", "[]"}},
       "tree|[]"},
      {"empty timings", Json{{"segmentId", "b"}, {"text", ""}, {"wordTimings", ""}}, "|"},
      {"null timings", Json{{"segmentId", "b"}, {"text", "x"}, {"wordTimings", nullptr}}, "x|NULL"},
      {"omitted timings", Json{{"segmentId", "b"}, {"text", "y"}}, "y|NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = call("db_update_segment_text", c.args, &db_update_segment_text_command);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(rows("SELECT text, wordTimings FROM segment WHERE id = 'b'"), c.stored);
  }
  // One event for each of the four updates, and nothing else.
  EXPECT_EQ(events(), std::vector<std::string>(4, invalidated(R"("insights")")));
}

TEST_F(SegmentEditCommands, AnnotationsOnAnUnknownLineStillAnnounceSpeakers) {
  // No row has this id. The update changes nothing, yet it succeeds and is announced like a real
  // change.
  auto answer = call("db_update_segment_annotations",
                     Json{{"segmentId", "nobody"}, {"important", true}, {"redacted", false}},
                     &db_update_segment_annotations_command);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(events(), std::vector<std::string>{invalidated(R"("speakers")")});

  // The number 1 is not accepted for a boolean.
  auto wrong = call("db_update_segment_annotations",
                    Json{{"segmentId", "a"}, {"important", 1}, {"redacted", false}},
                    &db_update_segment_annotations_command);
  EXPECT_FALSE(wrong);
  // Still the one event from the first call: the refused call added none.
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(SegmentEditCommands, SplitAnswersTheNewLineAndAnnouncesInOrder) {
  // The offset 4 is the length of the text before the caret, its trailing space included.
  auto answer = call("db_split_segment",
                     Json{{"segmentId", "a"},
                          {"newId", "a2"},
                          {"textBefore", "one "},
                          {"textAfter", "two"},
                          {"splitOffset", 4}},
                     &db_split_segment_command);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["id"], "a2");
  EXPECT_EQ((*answer)["speakerId"], "ana");
  // The new line has Ana's id but no color, because split_segment fills its answer field by field
  // and does not look the speaker up.
  EXPECT_TRUE((*answer)["speakerColor"].is_null());
  // Line a has no word timings, so the cut falls in the middle of its span: (1 + 3) * 0.5 = 2.
  EXPECT_EQ((*answer)["startTime"], 2.0);
  EXPECT_EQ(events(), std::vector<std::string>{invalidated(R"("insights","unclaimedLines")")});
}

TEST_F(SegmentEditCommands, SplitRefusesBadOffsetsAndReportsTheSplitsErrors) {
  // None of these is an unsigned integer, so the command ends while reading its arguments.
  for (Json offset : {Json(-1), Json(2.5), Json("3")}) {
    auto answer = call("db_split_segment",
                       Json{{"segmentId", "a"},
                            {"newId", "a2"},
                            {"textBefore", "one "},
                            {"textAfter", "two"},
                            {"splitOffset", offset}},
                       &db_split_segment_command);
    EXPECT_FALSE(answer) << offset.dump();
  }
  auto missing = call("db_split_segment",
                      Json{{"segmentId", "nope"},
                           {"newId", "a2"},
                           {"textBefore", "one "},
                           {"textAfter", "two"},
                           {"splitOffset", 4}},
                      &db_split_segment_command);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "Failed to fetch original segment nope: Query returned no rows");
  // Here the failure comes late: line a has already been rewritten inside the transaction when the
  // insert meets the existing id b.
  auto taken = call("db_split_segment",
                    Json{{"segmentId", "a"},
                         {"newId", "b"},
                         {"textBefore", "one "},
                         {"textAfter", "two"},
                         {"splitOffset", 4}},
                    &db_split_segment_command);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().message.starts_with("Failed to insert split segment b: "));
  // Line a has its full text and its end at 3 again, which shows that the rewrite was rolled back
  // with the failed insert.
  EXPECT_EQ(rows("SELECT id, text, endTime FROM segment ORDER BY id"), "a|one two|3.0;b|three|4.0");
  EXPECT_TRUE(events().empty());
}

TEST_F(SegmentEditCommands, MergeAnswersTheLineAnnouncesAndRefreshesTheTitle) {
  auto answer = call("db_merge_segments", Json{{"absorbingId", "a"}, {"deletedId", "b"}},
                     &db_merge_segments_command);
  ASSERT_TRUE(answer) << answer.error().message;
  // Line b's text is joined on with a space, and the end moves from 3 to b's end at 4.
  EXPECT_EQ((*answer)["text"], "one two three");
  EXPECT_EQ((*answer)["endTime"], 4.0);
  // Unlike the split's answer, the merged line carries its speaker's color.
  EXPECT_EQ((*answer)["speakerColor"], 4);
  // Bob's only line went into Ana's.
  EXPECT_EQ(events(),
            (std::vector<std::string>{invalidated(R"("insights","unclaimedLines")"),
                                      R"(meeting:title_updated {"meetingId":"m","title":"Ana",)"
                                      R"("previousTitle":"New recording"})"}));
  EXPECT_EQ(rows("SELECT title FROM meeting WHERE id = 'm'"), "Ana");
}

TEST_F(SegmentEditCommands, AFailedMergeAnnouncesNothing) {
  // A line cannot absorb itself, and the line to absorb must exist.
  for (const char* deleted : {"a", "nope"}) {
    auto answer = call("db_merge_segments", Json{{"absorbingId", "a"}, {"deletedId", deleted}},
                       &db_merge_segments_command);
    EXPECT_FALSE(answer) << deleted;
  }
  EXPECT_TRUE(events().empty());
  // The title refresh comes after the merge in the command, so a failed merge leaves the title
  // alone too.
  EXPECT_EQ(rows("SELECT title FROM meeting WHERE id = 'm'"), "New recording");
}

TEST_F(SegmentEditCommands, DeleteAnnouncesSpeakersAndRefreshesTheLinesMeeting) {
  auto answer = call("db_delete_segment", Json{{"segmentId", "a"}}, &db_delete_segment_command);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(rows("SELECT id FROM segment"), "b");
  // Ana's only line is gone, so Bob alone gives the title.
  EXPECT_EQ(rows("SELECT title FROM meeting WHERE id = 'm'"), "Bob");

  // The last line: the meeting stays.
  ASSERT_TRUE(call("db_delete_segment", Json{{"segmentId", "b"}}, &db_delete_segment_command));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM segment"), "0");
  EXPECT_EQ(rows("SELECT id FROM meeting"), "m");

  // Line b was deleted just above; deleting it again succeeds with null.
  auto unknown = call("db_delete_segment", Json{{"segmentId", "b"}}, &db_delete_segment_command);
  ASSERT_TRUE(unknown) << unknown.error().message;
  EXPECT_TRUE(unknown->is_null());
  // Three deletes give three speakers events but two title events. With no speaker left the title
  // returns to the default, and the unknown id has no meeting to refresh.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          invalidated(R"("speakers")"),
                          R"(meeting:title_updated {"meetingId":"m","title":"Bob",)"
                          R"("previousTitle":"New recording"})",
                          invalidated(R"("speakers")"),
                          R"(meeting:title_updated {"meetingId":"m","title":"New recording",)"
                          R"("previousTitle":"Bob"})",
                          invalidated(R"("speakers")")}));
}

TEST_F(SegmentEditCommands, AnOverlongLineTextIsRefusedUnstored) {
  // One character past the limit, the shortest text that must be refused.
  const std::string too_long(app::text::kMaxLineTextLength + 1, 'x');
  const std::string sentence = "Line text can have at most 500,000 characters.";
  // Builds split arguments that differ only in the two texts, so that either half can be the
  // overlong one.
  const auto split = [](std::string before, std::string after) {
    return Json{{"segmentId", "a"},
                {"newId", "c"},
                {"textBefore", before},
                {"textAfter", after},
                {"splitOffset", 3}};
  };
  // Both halves of a split are tried, since they are checked one after the other and a check on
  // the first would not catch the second.
  expect_refused(
      {
          {"db_update_segment_text", Json{{"segmentId", "b"}, {"text", too_long}},
           &db_update_segment_text_command, sentence},
          {"db_split_segment", split(too_long, "two"), &db_split_segment_command, sentence},
          {"db_split_segment", split("one", too_long), &db_split_segment_command, sentence},
      },
      "SELECT id, text, startTime, endTime FROM segment ORDER BY id");
}

} // namespace
} // namespace vorma::app::transcript
