#include "app/mcp_server/tools/note_tool.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/mcp_server/tools/testing/tool_fixture.h"
#include "app/mcp_server/tools/tool_entries.h"

namespace vorma::app::mcp_server {
namespace {

using testing::effects_text;
using testing::expect_refusals;
using testing::outcome_text;
using testing::RefusalCase;
using testing::structured_of;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

// m1 has lines at 0.0, 12.4 and 70.2 s; late's lines start at 5 s; planned has none.
class AddNote : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m1', 1, 'ended'), "
         "('late', 2, 'ended'), ('long', 3, 'ended'), ('planned', 4, 'scheduled');"
         "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
         "('s0', 'm1', 'mic', 'Hello all', 0.0, 5.0, 1), "
         "('s12', 'm1', 'mic', 'The budget', 12.4, 20.0, 1), "
         "('s70', 'm1', 'mic', 'Wrapping up', 70.2, 80.0, 1), "
         "('l5', 'late', 'mic', 'First', 5.0, 6.0, 1), ('l9', 'late', 'mic', 'Last', 9.0, 9.5, 1),"
         "('h1', 'long', 'mic', 'An hour in', 3725.9, 3730, 1)");
  }

  ToolOutcome add(const Json& args, std::optional<std::string> client = std::nullopt) {
    ToolCallContext context;
    context.client_name = std::move(client);
    return add_note_entry(pool(), context, args);
  }

  std::string notes() {
    return rows("SELECT meetingId, segmentId, text, startTime, author, createdAt = updatedAt "
                "FROM note ORDER BY rowid");
  }
};

TEST_F(AddNote, RefusesBeforeWritingAnything) {
  const RefusalCase cases[] = {
      {{{"meeting_id", "m1"}}, "error -32602: missing field `text`"},
      {{{"text", "x"}}, "error -32602: missing field `meeting_id`"},
      {Json::array({"m1"}), "error -32602: invalid length 1, expected struct AddNoteArgs with 3 "
                            "elements"},
      {{{"meeting_id", "m1"}, {"text", "x"}, {"at", 12}},
       "error -32602: `at`: invalid type: integer `12`, expected a string"},
      // A blank note is refused before the meeting is looked for.
      {{{"meeting_id", "nowhere"}, {"text", " \n\t "}}, "text: The note is empty."},
      // Zero-width, word-joiner and no-break spaces draw nothing beside the line.
      {{{"meeting_id", "m1"}, {"text", "\u200B\u2060"}}, "text: The note is empty."},
      {{{"meeting_id", "m1"}, {"text", "\u00A0"}}, "text: The note is empty."},
      {{{"meeting_id", "m1"}, {"text", "\uFEFF \u200D"}}, "text: The note is empty."},
      {{{"meeting_id", "m1"}, {"text", repeat("a", 1001)}},
       "text: That note is 1001 characters. Notes are a sentence or two about one moment, at most "
       "1000 characters. Shorten it, or split it into notes on the moments it covers."},
      {{{"meeting_id", "nowhere"}, {"text", "x"}}, "text: No meeting with id nowhere."},
      {{{"meeting_id", "m1"}, {"text", "x"}, {"at", " 1:75:30"}},
       "text: \" 1:75:30\" is not a time in the meeting. Use \"MM:SS\" or \"H:MM:SS\" from the "
       "start, as the transcript shows it."},
      {{{"meeting_id", "m1"}, {"text", "x"}, {"at", "0:60"}},
       "text: \"0:60\" is not a time in the meeting. Use \"MM:SS\" or \"H:MM:SS\" from the start, "
       "as the transcript shows it."},
      {{{"meeting_id", "planned"}, {"text", "x"}},
       "text: This meeting has no transcript yet. Try again once a line has been said."},
  };
  expect_refusals(cases, [&](const Json& args) { return add(args); });
  EXPECT_EQ(notes(), "");
}

TEST_F(AddNote, PinsTheNoteToTheLineSaidAtThatMoment) {
  struct Case {
    const char* meeting;
    Json at;
    const char* segment;
    const char* shown;
  };
  const Case cases[] = {
      {"m1", "0:12", "s12", "00:12"},     {"m1", "0:11", "s0", "00:00"},
      {"m1", nullptr, "s70", "01:10"},    {"m1", " 75:30 ", "s70", "01:10"},
      {"late", "0:02", "l5", "00:05"},    {"late", "1:15:30", "l9", "00:09"},
      {"long", nullptr, "h1", "1:02:05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.meeting) + " at " + c.at.dump());
    const auto outcome = add({{"meeting_id", c.meeting}, {"text", "Look here"}, {"at", c.at}});
    const Json result = structured_of(outcome);
    ASSERT_TRUE(result.is_object()) << outcome_text(outcome);
    EXPECT_EQ(result["at"], c.shown);
    EXPECT_EQ(result["meetingId"], c.meeting);
    EXPECT_EQ(rows(fmt::format("SELECT segmentId FROM note WHERE id = '{}'",
                               result["noteId"].get<std::string>())),
              c.segment);
    EXPECT_EQ(effects_text(outcome), "invalidate[meetingChrome]");
  }
}

TEST_F(AddNote, StoresTheTrimmedTextAtTheLinesOwnStart) {
  const auto outcome =
      add(Json::array({"m1", "  Check the\n  numbers  ", "0:13"}), "Claude-Desktop");
  const Json result = structured_of(outcome);
  EXPECT_EQ(result["line"], "The budget");
  EXPECT_EQ(result.size(), 4u);
  EXPECT_EQ(notes(), "m1|s12|Check the\n  numbers|12.4|Claude Desktop|1");
  // The same call twice makes two notes.
  const auto again = add(Json::array({"m1", "  Check the\n  numbers  ", "0:13"}), "x");
  EXPECT_NE(structured_of(again)["noteId"], result["noteId"]);
  EXPECT_EQ(rows("SELECT count(*) FROM note"), "2");
}

TEST_F(AddNote, ALimitOfAThousandCharactersNotBytes) {
  EXPECT_TRUE(structured_of(add({{"meeting_id", "m1"}, {"text", repeat("é", 1000)}})).is_object());
  EXPECT_TRUE(structured_of(add({{"meeting_id", "m1"}, {"text", repeat("a", 1000)}})).is_object());
}

TEST(ClientLabel, NamesKnownClientsAndKeepsTheRemoteMark) {
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {"Claude-Desktop", "Claude Desktop"},
      {"claude-ai", "Claude Desktop"},
      {"CLAUDE-CODE", "Claude Code"},
      {"codex-mcp-client", "Codex"},
      {"LMStudio", "LM Studio"},
      {"lm-studio", "LM Studio"},
      {"Claude-Desktop (remote)", "Claude Desktop (remote)"},
      {"An app (remote)", "An app (remote)"},
      {"(remote)", "An app (remote)"},
      {"  My Tool  ", "My Tool"},
      {"My Tool(remote)", "My Tool (remote)"},
      {"  ", "An app"},
      {std::nullopt, "An app"},
  };
  for (const auto& [name, label] : cases)
    EXPECT_EQ(client_label(name), label) << name.value_or("-");
}

} // namespace
} // namespace vorma::app::mcp_server
