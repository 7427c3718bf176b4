/*
 * Runs both search commands against a library of three meetings and one transcript line, and
 * checks the answers and error texts. The rows are chosen so that order, limit and kind change the
 * result: two titles hold the search word, one of those meetings is an import, and the start times
 * differ.
 */
#include "app/transcript/search_commands.h"

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/commands/testing/command_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::transcript {
namespace {

class SearchCommands : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    commands::testing::LibraryCommandTest::SetUp();
    // Start times 3, 2 and 1 give the order imp, rec, old with the newest first. The line belongs
    // to rec and holds the search word too.
    exec("INSERT INTO meeting (id, title, startedAt, state, contentKind) VALUES "
         "('rec', 'Budget call', 2, 'ended', 'meeting'), ('imp', 'Budget file', 3, 'ended', "
         "'import'), ('old', 'Old', 1, 'ended', 'meeting');"
         "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
         "VALUES ('s', 'rec', 'system', 'the budget', 0, 1, 1)");
  }

  static std::vector<std::string> ids(const OrderedJson& meetings) {
    std::vector<std::string> out;
    for (const auto& meeting : meetings)
      out.push_back(meeting["id"].get<std::string>());
    return out;
  }
};

TEST_F(SearchCommands, PaletteAnswersTheThreeLists) {
  auto answer = call("db_palette_search", Json{{"query", "budget"}}, db_palette_search_command);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(ids((*answer)["meetings"]), (std::vector<std::string>{"imp", "rec"}));
  EXPECT_EQ((*answer)["meetings"][0].size(), 26u); // the full meeting object
  EXPECT_TRUE((*answer)["people"].empty());
  ASSERT_EQ((*answer)["segments"].size(), 1u);
  EXPECT_EQ((*answer)["segments"][0]["segment"]["id"], "s");

  // The palette needs its query key, while the meeting search below also runs without one.
  auto missing = call("db_palette_search", Json::object(), db_palette_search_command);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "command db_palette_search missing required key query");
}

TEST_F(SearchCommands, MeetingSearchReadsItsFilters) {
  // A null query matches without text, so the limit of 2 keeps imp (3) and rec (2) and drops old
  // (1).
  auto recent = call("db_search_meetings", Json{{"query", nullptr}, {"filters", {{"limit", 2}}}},
                     db_search_meetings_command);
  ASSERT_TRUE(recent) << recent.error().message;
  EXPECT_EQ(ids(*recent), (std::vector<std::string>{"imp", "rec"}));

  // With both arguments absent the default filters apply and all three meetings come back.
  auto unfiltered = call("db_search_meetings", Json::object(), db_search_meetings_command);
  ASSERT_TRUE(unfiltered) << unfiltered.error().message;
  EXPECT_EQ(unfiltered->size(), 3u);

  // The kind can be an object with one key and a null value. The word alone would find imp and
  // rec; the filter leaves imp.
  auto imports =
      call("db_search_meetings",
           Json{{"query", "budget"}, {"filters", {{"contentKind", {{"import", nullptr}}}}}},
           db_search_meetings_command);
  ASSERT_TRUE(imports) << imports.error().message;
  EXPECT_EQ(ids(*imports), (std::vector<std::string>{"imp"}));

  // A bare string is read as a kind as well, and an unknown one fails with the command's name in
  // front of the reader's message.
  auto podcast = call("db_search_meetings", Json{{"filters", {{"contentKind", "podcast"}}}},
                      db_search_meetings_command);
  ASSERT_FALSE(podcast);
  EXPECT_EQ(podcast.error().message,
            "invalid args `filters` for command `db_search_meetings`: unknown variant "
            "`podcast`, expected `meeting` or `import`");
  // Optional covers absent and null, not a wrong type.
  auto query = call("db_search_meetings", Json{{"query", 5}}, db_search_meetings_command);
  ASSERT_FALSE(query);
}

} // namespace
} // namespace vorma::app::transcript
