/*
 * Checks how a meeting is read from a database row and how it is written as JSON. The row tests
 * select bare literals from an in-memory database, so they need no table, and pass the stepped
 * statement to meeting_from_row. The JSON tests build Meeting values directly and compare two
 * routes to the same output: the text writer to_json_text and the nlohmann value tree. A column or
 * key added to a meeting has to be followed in the positions, counts and expected text here.
 */
#include "app/meetings/meeting.h"

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/connection.h"
#include "vorma-core/json.h"

namespace vorma::app::meetings {
namespace {

// SQL literals of a row in `kMeetingColumns` order, every optional column NULL.
std::array<std::string, 27> default_row() {
  std::array<std::string, 27> row;
  // Only the columns that must not be NULL get a value below, so a test names just the positions
  // it is about.
  row.fill("NULL");
  row[0] = "'m1'";
  row[2] = "1700000000.5";
  row[4] = "'ended'";
  row[5] = "'manual'";
  row[10] = row[11] = row[14] = row[23] = "0";
  row[15] = "'meeting'";
  return row;
}

// Gives each test its own empty in-memory connection. A fatal failure in SetUp keeps the test body
// from running, so the bodies may use conn_ without checking it.
class MeetingRowTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto opened = database::Connection::open(":memory:", database::Connection::Mode::ReadWrite);
    ASSERT_TRUE(opened);
    conn_.emplace(std::move(*opened));
  }

  // Overlays the changed literals on the default row, selects them and maps the one resulting row.
  // A smaller column count cuts the select list off at its end.
  Result<Meeting> map(const std::map<int, std::string>& changes, int columns = 27) {
    auto row = default_row();
    for (const auto& [index, literal] : changes)
      row[index] = literal;
    std::string sql = "SELECT ";
    // The literals get no alias, so each column is named after its own SQL text; that is why the
    // expected errors below read "name: NULL" or "name: 7".
    for (int i = 0; i < columns; ++i)
      sql += (i ? ", " : "") + row[i];
    VORMA_ASSIGN_OR_RETURN(auto stmt, conn_->prepare(sql));
    auto step = stmt.step();
    // An ASSERT macro returns void and would not compile in a function that returns a Result.
    EXPECT_TRUE(step && *step);
    return meeting_from_row(stmt);
  }

  std::optional<database::Connection> conn_;
};

TEST_F(MeetingRowTest, ReadsEveryPositionOfTheSelectList) {
  // Nearly every position gets a value different from the default, so a swapped index would show
  // up. Position 23 is skip_auto_record, although its JSON key comes much earlier, right after
  // keepAudio.
  auto m = map({{1, "'Standup'"}, {3, "1700003600"},
                {6, "'notes'"},   {7, "'ev1'"},
                {8, "'google'"},  {9, "'https://meet.google.com/x'"},
                {10, "2"},        {11, "1"},
                {12, "'Zoom'"},   {13, "'series'"},
                {14, "1"},        {16, "'a.mp3'"},
                {17, "1024"},     {18, "16000"},
                {19, "'p1'"},     {20, "'q1'"},
                {21, "'ws'"},     {22, "0"},
                {23, "5"},        {24, "'[\"meet\"]'"},
                {25, "'phone'"},  {26, "'desc'"}});
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->id, "m1");
  EXPECT_EQ(m->title, "Standup");
  EXPECT_EQ(m->started_at, 1700000000.5);
  EXPECT_EQ(m->ended_at, 1700003600.0); // an INTEGER reads as a float
  EXPECT_TRUE(m->mic_locked);           // any non-zero value is true
  EXPECT_TRUE(m->system_locked);
  EXPECT_TRUE(m->keep_audio);
  EXPECT_TRUE(m->skip_auto_record);
  EXPECT_EQ(m->auto_summarize, false);
  EXPECT_EQ(m->source_size_bytes, 1024);
  EXPECT_EQ(m->source_sample_rate, 16000);
  EXPECT_EQ(m->conferencing_providers, "[\"meet\"]");
  EXPECT_EQ(m->recorded_on, "phone");
  EXPECT_EQ(m->calendar_description, "desc");
}

TEST_F(MeetingRowTest, MalformedRowsNameTheirFirstBadColumn) {
  struct Case {
    int index;
    const char* literal;
    const char* error;
  };
  // Each case spoils one column of a good row. Columns 17, 22 and 1 may be NULL but still refuse a
  // wrong type or bad text. In x'c328' the byte c3 opens a two-byte UTF-8 sequence and 28 cannot
  // continue it.
  const Case cases[] = {
      {10, "NULL", "Invalid column type Null at index: 10, name: NULL"},
      {2, "'1700000000'", "Invalid column type Text at index: 2, name: '1700000000'"},
      {0, "NULL", "Invalid column type Null at index: 0, name: NULL"},
      {4, "7", "Invalid column type Integer at index: 4, name: 7"},
      {17, "1.5", "Invalid column type Real at index: 17, name: 1.5"},
      {22, "'yes'", "Invalid column type Text at index: 22, name: 'yes'"},
      {1, "CAST(x'c328' AS TEXT)", "Invalid UTF-8 at index: 1, name: CAST(x'c328' AS TEXT)"},
  };
  for (const auto& c : cases) {
    auto m = map({{c.index, c.literal}});
    ASSERT_FALSE(m) << c.literal;
    EXPECT_EQ(m.error().message, c.error);
  }
  // With 26 columns the last valid index is 25, so reading index 26 is what fails.
  auto short_row = map({}, 26);
  ASSERT_FALSE(short_row);
  EXPECT_EQ(short_row.error().message, "Invalid column index: 26");
}

TEST_F(MeetingRowTest, UnknownStatesAreCarriedUnchanged) {
  // The row keeps the state as plain text, so an unknown one survives reading; only
  // parse_meeting_state turns it into nothing.
  auto m = map({{4, "'archived'"}});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->state, "archived");
  EXPECT_EQ(parse_meeting_state("archived"), std::nullopt);
  EXPECT_EQ(parse_meeting_state("restarting"), MeetingState::Restarting);
  EXPECT_EQ(meeting_state_text(MeetingState::Scheduled), "scheduled");
  EXPECT_EQ(parse_content_kind("import"), ContentKind::Import);
}

TEST(MeetingJson, WritesAllKeysInOrderWithNulls) {
  Meeting m;
  m.id = "m1";
  m.started_at = 1700000000.5;
  m.state = "ended";
  m.source = "manual";
  m.content_kind = "meeting";
  // The expected text has no key for this value: it is read from the database but must not appear
  // in the JSON.
  m.conferencing_providers = "[\"zoom\"]";
  EXPECT_EQ(to_json_text(m),
            R"({"id":"m1","title":null,"startedAt":1700000000.5,"endedAt":null,"state":"ended",)"
            R"("source":"manual","humanNotes":null,"calendarEventId":null,"calendarSource":null,)"
            R"("meetingUrl":null,"micLocked":false,"systemLocked":false,"detectedApp":null,)"
            R"("recurringSeriesId":null,"keepAudio":false,"skipAutoRecord":false,)"
            R"("summaryProfileId":null,"summaryPromptId":null,"agentWorkspaceId":null,)"
            R"("autoSummarize":null,"contentKind":"meeting","sourceFilename":null,)"
            R"("sourceSizeBytes":null,"sourceSampleRate":null,"recordedOn":null,)"
            R"("calendarDescription":null})");
}

TEST(MeetingJson, ValuesKeepTheirJsonTypes) {
  Meeting m;
  m.id = "m1";
  m.title = "Say \"hi\"";
  m.started_at = 1700000000.0;
  m.ended_at = std::numeric_limits<double>::infinity();
  m.mic_locked = true;
  m.auto_summarize = false;
  m.source_size_bytes = 9007199254740993; // beyond a double's integers
  const auto j = nlohmann::ordered_json(m);
  // 27 columns are read, and all but the conferencing providers are written, which leaves 26 keys.
  EXPECT_EQ(j.size(), 26u);
  EXPECT_EQ(j["title"].dump(), R"("Say \"hi\"")");
  EXPECT_EQ(j.dump().find("conferencingProviders"), std::string::npos);
  // JSON has no infinity, so the dumped text must read null.
  EXPECT_EQ(nlohmann::ordered_json(m).dump().find(R"("endedAt":null)") != std::string::npos, true);
  EXPECT_EQ(j["micLocked"], true);
  EXPECT_EQ(j["autoSummarize"], false);
  EXPECT_TRUE(j["sourceSizeBytes"].is_number_integer());
  // This is 2^53 + 1. Passing through a double would turn it into 9007199254740992.
  EXPECT_NE(j.dump().find("\"sourceSizeBytes\":9007199254740993"), std::string::npos);
  // A whole number of seconds keeps its ".0", so it still reads as a float.
  EXPECT_NE(j.dump().find("\"startedAt\":1700000000.0"), std::string::npos);
}

TEST(MeetingJson, LibraryRowsAppendTheirFigureAfterTheMeetingKeys) {
  Meeting m;
  m.id = "m1";
  m.conferencing_providers = "x";
  const std::vector<LibraryMeeting> rows{{m, 3}, {m, std::nullopt}};
  // Parsing into ordered_json keeps the key order of the text, which the first-key and last-key
  // checks rely on.
  const auto j = nlohmann::ordered_json::parse(to_json_text(std::span<const LibraryMeeting>(rows)));
  ASSERT_EQ(j.size(), 2u);
  // The 26 meeting keys plus unassignedMinutes.
  EXPECT_EQ(j[0].size(), 27u);
  EXPECT_EQ(j[0].items().begin().key(), "id");
  EXPECT_EQ((--j[0].end()).key(), "unassignedMinutes");
  EXPECT_EQ(j[0]["unassignedMinutes"], 3);
  EXPECT_TRUE(j[1]["unassignedMinutes"].is_null());
  EXPECT_FALSE(j[0].contains("conferencingProviders"));
}

// The dump of the value tree, which the text writer must match byte for byte.
template <class T> std::string tree_text(std::span<const T> rows) {
  // Starting from array() makes zero rows dump as "[]" instead of null.
  auto array = nlohmann::ordered_json::array();
  for (const auto& row : rows)
    array.push_back(row);
  return array.dump();
}

TEST(MeetingJson, TheTextWriterMatchesTheTreeForEveryFieldForm) {
  Meeting bare;
  bare.id = "m0";
  Meeting full;
  full.id = "4f1c2d3e-0000-4000-8000-00000000000a";
  // The nul is appended as a separate string because one inside the literal would end the text
  // there.
  full.title = "Quote \" backslash \\ slash / tab \t newline \n nul " + std::string(1, '\0') +
               " bell \x07 delete \x7f";
  full.started_at = 1700000000.123456;
  // Negative zero has to keep its sign in both outputs.
  full.ended_at = -0.0;
  full.state = "ended";
  full.source = "auto-detected";
  // These characters take two, three and four bytes in UTF-8, and U+2028 is a line separator that
  // JSON allows unescaped.
  full.human_notes = "Caf\u00e9 \u2028 \u20ac \U0001F600 \uFEFF";
  // An empty string must stay "" and not become null.
  full.calendar_event_id = "";
  full.calendar_source = "google";
  full.meeting_url = "https://meet.example/abc?x=1&y=<2>";
  full.mic_locked = true;
  full.detected_app = "zoom.exe";
  full.recurring_series_id = "series";
  full.keep_audio = true;
  full.skip_auto_record = true;
  full.summary_profile_id = "p";
  full.summary_prompt_id = "q";
  full.agent_workspace_id = "none";
  full.auto_summarize = false;
  full.content_kind = "import";
  full.source_filename = "r\u00e9union.m4a";
  full.source_size_bytes = std::numeric_limits<std::int64_t>::max();
  full.source_sample_rate = -1;
  full.recorded_on = "phone";
  full.calendar_description = "line one\r\nline two";
  full.conferencing_providers = "meet,zoom";
  // Same texts as full, with the numbers moved to other extremes: NaN, a small fraction and the
  // lowest 64-bit integer.
  Meeting odd = full;
  odd.started_at = std::numeric_limits<double>::quiet_NaN();
  odd.ended_at = 1e-7;
  odd.auto_summarize = true;
  odd.source_size_bytes = std::numeric_limits<std::int64_t>::min();
  Meeting huge = bare;
  huge.started_at = 1e300;
  huge.ended_at = std::numeric_limits<double>::infinity();

  const std::vector<Meeting> meetings{bare, full, odd, huge};
  EXPECT_EQ(to_json_text(std::span<const Meeting>(meetings)),
            tree_text(std::span<const Meeting>(meetings)));
  // The single-meeting overload is compared as well, since the span check above does not call it
  // from here.
  for (const Meeting& m : meetings)
    EXPECT_EQ(to_json_text(m), nlohmann::ordered_json(m).dump()) << m.id;

  // An absent figure, zero and the largest 32-bit value: zero must be written as a number, not as
  // null.
  const std::vector<LibraryMeeting> rows{
      {bare, std::nullopt}, {full, 0}, {odd, std::numeric_limits<std::uint32_t>::max()}};
  EXPECT_EQ(to_json_text(std::span<const LibraryMeeting>(rows)),
            tree_text(std::span<const LibraryMeeting>(rows)));
  EXPECT_EQ(to_json_text(std::span<const LibraryMeeting>()), "[]");
  EXPECT_EQ(to_json_text(std::span<const Meeting>()), "[]");
}

} // namespace
} // namespace vorma::app::meetings
