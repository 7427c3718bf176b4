#include "app/mcp_server/tools/update_meeting.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/mcp_server/tools/testing/tool_fixture.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/text/limits.h"

namespace vorma::app::mcp_server {
namespace {

using testing::effects_text;
using testing::expect_refusals;
using testing::outcome_text;
using testing::RefusalCase;
using testing::structured_of;

class UpdateMeeting : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, title, startedAt, endedAt, state, agentWorkspaceId) VALUES "
         "('m1', 'Old', 100, 200, 'ended', NULL), ('live', 'Live', 300, NULL, 'recording', NULL),"
         "('hidden', 'Hidden', 400, 500, 'ended', 'none')");
  }

  ToolOutcome update(const Json& args, McpSurface surface = McpSurface::Owner) {
    ToolCallContext context;
    context.surface = surface;
    return update_meeting_entry(pool(), context, args);
  }
};

TEST_F(UpdateMeeting, RefusesArgumentsBeforeReadingTheLibrary) {
  const RefusalCase cases[] = {
      {"m1", "error -32602: invalid type: string \"m1\", expected struct UpdateMeetingArgs"},
      {Json::object(), "error -32602: missing field `meeting_id`"},
      {{{"meetingId", "m1"}, {"title", "x"}},
       "error -32602: unknown field `meetingId`, expected one of `meeting_id`, `title`, "
       "`summary`, `notes`, `chapters`, `add_tags`, `remove_tags`"},
      // A refusal inside the chapter list names the chapter's place in it.
      {{{"meeting_id", "m1"}, {"chapters", {{{"timestamp", "1:00"}, {"title", "A"}, {"at", 1}}}}},
       "error -32602: `chapters[0]`: unknown field `at`, expected `timestamp` or `title`"},
      {{{"meeting_id", "m1"},
        {"chapters", {{{"timestamp", "0:10"}, {"title", "A"}}, {{"timestamp", "1:00"}}}}},
       "error -32602: missing field `chapters[1].title`"},
      {{{"meeting_id", "m1"}, {"chapters", {Json::array({"0:10", "A"}), Json::array({"1:00"})}}},
       "error -32602: `chapters[1]`: invalid length 1, expected struct ChapterArg with 2 "
       "elements"},
      {{{"meeting_id", "m1"}, {"chapters", {{{"title", "A"}}}}},
       "error -32602: missing field `chapters[0].timestamp`"},
      {{{"meeting_id", "m1"}, {"chapters", {{{"timestamp", "1:00"}, {"title", 7}}}}},
       "error -32602: `chapters[0].title`: invalid type: integer `7`, expected a string"},
      {{{"meeting_id", "m1"}, {"chapters", {"1:00"}}},
       "error -32602: `chapters[0]`: invalid type: string \"1:00\", expected an object with "
       "`timestamp`, `title` (or an array in that key order)"},
      {{{"meeting_id", "m1"}, {"add_tags", "Design"}},
       "error -32602: `add_tags`: invalid type: string \"Design\", expected a sequence"},
      {Json::array({"m1", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "extra"}),
       "error -32602: invalid length 8, expected fewer elements in array"},
      // Only the meeting: nothing to change, even for a meeting that does not exist.
      {{{"meeting_id", "nowhere"}, {"title", nullptr}},
       "text: Nothing to change: pass at least one of title, summary, notes, chapters, add_tags "
       "or remove_tags."},
      {{{"meeting_id", "m1"}, {"title", "   "}}, "text: `title` must not be empty."},
      {{{"meeting_id", "m1"}, {"summary", "\n"}}, "text: `summary` must not be empty."},
      // Zero-width, word-joiner and no-break spaces draw nothing.
      {{{"meeting_id", "m1"}, {"title", "\u200B\u2060"}}, "text: `title` must not be empty."},
      {{{"meeting_id", "m1"}, {"title", "\u00A0"}}, "text: `title` must not be empty."},
      {{{"meeting_id", "m1"}, {"summary", "\u200B\n"}}, "text: `summary` must not be empty."},
      {{{"meeting_id", "m1"}, {"chapters", {{{"timestamp", "1:00"}, {"title", " "}}}}},
       "text: The chapter at 1:00 has no title."},
      {{{"meeting_id", "m1"}, {"chapters", {{{"timestamp", "1:60"}, {"title", "A"}}}}},
       "text: \"1:60\" is not a time in the meeting. Use \"MM:SS\" or \"H:MM:SS\" from the "
       "start."},
      {{{"meeting_id", "m1"}, {"remove_tags", {"ok", "  "}}}, "text: A tag name is empty."},
      {{{"meeting_id", "m1"}, {"title", std::string(text::kMaxNameLength + 1, 't')}},
       "text: Meeting title can have at most 500 characters."},
      {{{"meeting_id", "m1"}, {"title", std::string("a\0b", 3)}},
       "text: Meeting title holds a NUL character."},
      {{{"meeting_id", "m1"}, {"notes", std::string("a\n\0", 3)}},
       "text: Meeting notes holds a NUL character."},
      {{{"meeting_id", "m1"}, {"notes", std::string(text::kMaxNotesLength + 1, 'n')}},
       "text: Meeting notes can have at most 500,000 characters."},
      {{{"meeting_id", "m1"}, {"add_tags", {"ok", std::string(text::kMaxNameLength + 1, 'g')}}},
       "text: Tag name can have at most 500 characters."},
      {{{"meeting_id", "m1"}, {"add_tags", {"x", " Design "}}, {"remove_tags", {"design"}}},
       "text: \"Design\" is in both add_tags and remove_tags."},
      {{{"meeting_id", "m9"}, {"notes", "x"}}, "text: Meeting not found: m9"},
      {{{"meeting_id", "live"}, {"summary", "Done"}},
       "text: This meeting is recording, so it has no summary or chapters yet. Put notes for it "
       "in `notes`."},
      {{{"meeting_id", "live"}, {"chapters", Json::array()}},
       "text: This meeting is recording, so it has no summary or chapters yet. Put notes for it "
       "in `notes`."},
  };
  expect_refusals(cases, [&](const Json& args) { return update(args); });
  EXPECT_EQ(rows("SELECT title, humanNotes FROM meeting WHERE id = 'm1'"), "Old|NULL");
  EXPECT_EQ(rows("SELECT count(*) FROM tag"), "0");
}

TEST_F(UpdateMeeting, ATrimmedTitleIsStoredOnceAndItsExportsFollow) {
  const Json args = {{"meeting_id", "m1"}, {"title", "  Weekly sync  "}};
  const auto first = update(args);
  EXPECT_EQ(outcome_text(first),
            R"(json: {"changed":["title"],"meetingId":"m1","title":"Weekly sync"})");
  EXPECT_EQ(effects_text(first), "invalidate[meetings,upcoming,imports,meetingChrome]; "
                                 "title[m1 'Weekly sync' <- 'Old' @ 100]");
  EXPECT_EQ(rows("SELECT title, humanTitle FROM meeting WHERE id = 'm1'"),
            "Weekly sync|Weekly sync");

  const auto again = update(args);
  EXPECT_EQ(outcome_text(again), R"(json: {"changed":[],"meetingId":"m1","title":"Weekly sync"})");
  EXPECT_EQ(effects_text(again), "");
}

TEST_F(UpdateMeeting, ATitleAtTheLimitIsStored) {
  const std::string longest(text::kMaxNameLength, 't');
  const auto outcome = update({{"meeting_id", "m1"}, {"title", longest}});
  EXPECT_EQ(structured_of(outcome)["changed"], Json({"title"})) << outcome_text(outcome);
  EXPECT_EQ(rows("SELECT title FROM meeting WHERE id = 'm1'"), longest);
}

TEST_F(UpdateMeeting, NotesAreTakenAsSentAndOnlyAChangeCounts) {
  EXPECT_EQ(outcome_text(update({{"meeting_id", "m1"}, {"notes", ""}})),
            R"(json: {"changed":[],"meetingId":"m1"})");
  const auto written = update({{"meeting_id", "m1"}, {"notes", " bring slides \n"}});
  EXPECT_EQ(outcome_text(written), R"(json: {"changed":["notes"],"meetingId":"m1"})");
  EXPECT_EQ(effects_text(written), "invalidate[meetingChrome]");
  EXPECT_EQ(rows("SELECT humanNotes FROM meeting WHERE id = 'm1'"), " bring slides \n");

  const auto emptied = update({{"meeting_id", "m1"}, {"notes", ""}});
  EXPECT_EQ(outcome_text(emptied), R"(json: {"changed":["notes"],"meetingId":"m1"})");
  EXPECT_EQ(effects_text(emptied), "invalidate[meetingChrome]");
  // Notes need no ended meeting.
  EXPECT_EQ(outcome_text(update({{"meeting_id", "live"}, {"notes", "agenda"}})),
            R"(json: {"changed":["notes"],"meetingId":"live"})");
}

TEST_F(UpdateMeeting, ChaptersAreNormalisedSortedAndDeduplicated) {
  const Json chapters = {{{"timestamp", "5:00"}, {"title", "  Intro "}},
                         {{"timestamp", "1:02:03"}, {"title", "Q&A"}},
                         {{"timestamp", "0:05:00"}, {"title", "Again"}}};
  const auto outcome = update({{"meeting_id", "m1"}, {"chapters", chapters}});
  EXPECT_EQ(outcome_text(outcome),
            R"(json: {"changed":["chapters"],"chapters":[{"timestamp":"00:05:00","title":"Intro"},)"
            R"({"timestamp":"01:02:03","title":"Q&A"}],"meetingId":"m1"})");
  EXPECT_EQ(effects_text(outcome), "invalidate[chapters]");
  EXPECT_EQ(rows("SELECT content FROM summary WHERE meetingId = 'm1' AND kind = 'chapters'"),
            R"([{"timestamp":"00:05:00","title":"Intro"},{"timestamp":"01:02:03","title":"Q&A"}])");

  // An empty list clears the stored one.
  const auto cleared = update({{"meeting_id", "m1"}, {"chapters", Json::array()}});
  EXPECT_EQ(outcome_text(cleared),
            R"(json: {"changed":["chapters"],"chapters":[],"meetingId":"m1"})");
}

TEST_F(UpdateMeeting, ASummaryIsWrittenToTheNotesSummary) {
  const auto outcome = update(Json::array({"m1", nullptr, "  # Decisions\n- ship  "}));
  EXPECT_EQ(outcome_text(outcome), R"(json: {"changed":["summary"],"meetingId":"m1"})");
  EXPECT_EQ(effects_text(outcome), "invalidate[summary]");
  EXPECT_EQ(rows("SELECT content FROM summary WHERE meetingId = 'm1' AND kind = 'notes'"),
            "# Decisions\n- ship");
}

TEST_F(UpdateMeeting, TagsReportTheStoredNamesThatChanged) {
  exec("INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'Design', 1, 1);"
       "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('m1', 't1', 1)");
  const auto unchanged = update({{"meeting_id", "m1"}, {"add_tags", {"design"}}});
  EXPECT_EQ(outcome_text(unchanged),
            R"(json: {"changed":[],"meetingId":"m1","tagsAdded":[],"tagsRemoved":[]})");
  EXPECT_EQ(effects_text(unchanged), "");

  const auto empty = update({{"meeting_id", "m1"}, {"add_tags", Json::array()}});
  EXPECT_EQ(outcome_text(empty), R"(json: {"changed":[],"meetingId":"m1"})");

  const auto changed = update(
      {{"meeting_id", "m1"}, {"add_tags", {"Budget", " Budget"}}, {"remove_tags", {"DESIGN"}}});
  EXPECT_EQ(outcome_text(changed), R"(json: {"changed":["tags"],"meetingId":"m1",)"
                                   R"("tagsAdded":["Budget"],"tagsRemoved":["Design"]})");
  EXPECT_EQ(effects_text(changed), "invalidate[meetings,upcoming,tags]");
  EXPECT_EQ(rows("SELECT t.name FROM meeting_tag mt JOIN tag t ON t.id = mt.tagId"), "Budget");
}

TEST_F(UpdateMeeting, EveryPartAtOnceNamesEachDomainOnce) {
  const auto outcome = update({{"meeting_id", "m1"},
                               {"title", "New"},
                               {"summary", "S"},
                               {"notes", "N"},
                               {"chapters", Json::array({Json::array({"0:00", "Start"})})},
                               {"add_tags", {"T"}}});
  EXPECT_EQ(structured_of(outcome)["changed"],
            Json({"title", "summary", "notes", "chapters", "tags"}));
  EXPECT_EQ(effects_text(outcome),
            "invalidate[meetings,upcoming,imports,meetingChrome,tags,chapters,summary]; "
            "title[m1 'New' <- 'Old' @ 100]");
}

TEST_F(UpdateMeeting, OwnerAndRemoteCallersEditAMeetingHiddenFromTheLibrary) {
  for (McpSurface surface : {McpSurface::Owner, McpSurface::Remote}) {
    const auto outcome =
        update({{"meeting_id", "hidden"}, {"notes", std::to_string(int(surface))}}, surface);
    EXPECT_EQ(outcome_text(outcome), R"(json: {"changed":["notes"],"meetingId":"hidden"})");
  }
  EXPECT_EQ(outcome_text(update({{"meeting_id", "hidden"}, {"notes", "x"}}, McpSurface::Library)),
            "text: Meeting not found: hidden");
}

TEST_F(UpdateMeeting, ADatabaseFailureIsAnInternalError) {
  exec("CREATE TRIGGER refuse_notes BEFORE UPDATE OF humanNotes ON meeting "
       "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  const auto outcome = update({{"meeting_id", "m1"}, {"title", "Kept?"}, {"notes", "x"}});
  EXPECT_EQ(outcome_text(outcome), "error -32603: Failed to update notes for m1: disk says no");
  EXPECT_EQ(rows("SELECT title FROM meeting WHERE id = 'm1'"), "Old");
}

TEST(ChapterTime, ReadsMinutesAndSecondsOrHoursMinutesAndSeconds) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"5:00", 300},
      {" 5:00 ", 300},
      {"75:00", 4500},
      {"1:02:03", 3723},
      {"+5:00", 300},
      {"0:00", 0},
      {"1:15:30", 4530},
      {"75:30", 4530},
      {"1:60", {}},
      {"1:2:60", {}},
      {"1:75:30", {}},
      {"0:60", {}},
      {"5:", {}},
      {"5", {}},
      {"", {}},
      {"-1:00", {}},
      {"1:00:00:00", {}},
      {"a:00", {}},
      {"1 :00", {}},
      {"++5:00", {}},
      {"4294967295:00", {}},
      {"71582788:15", 4294967295},
      {"1193046:28:16", {}},
  };
  for (const auto& [text, seconds] : cases)
    EXPECT_EQ(parse_chapter_time(text), seconds) << text;
}

} // namespace
} // namespace vorma::app::mcp_server
