/*
 * Checks the palette's people search, the stopping of superseded queries and the whole three-part
 * search with its JSON. Libraries are built with SQL, lines through the helper `line`, and people
 * are compared as ids or as whole `PaletteSpeaker` values. Two of the stop tests need no library
 * data: they lend a reader's interrupter to a query's stop, start a long statement on that reader,
 * begin another query and see how the statement ends.
 */
#include "app/transcript/palette_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::transcript {
namespace {

class PaletteSearch : public database::testing::LibraryTest {
protected:
  // The values go into the SQL between single quotes as they are, so they must hold no quote
  // themselves. Without a speaker the column gets NULL, and a line lasts one second.
  void line(const char* id, const char* meeting, double start, const char* text,
            const char* speaker = nullptr) {
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                     "endTime, createdAt) VALUES ('{}', '{}', {}, 'microphone', '{}', {}, {}, 1)",
                     id, meeting, speaker ? fmt::format("'{}'", speaker) : "NULL", text, start,
                     start + 1));
  }

  std::vector<std::string> people(std::string_view query) {
    auto found = search_speakers(pool(), query);
    EXPECT_TRUE(found) << found.error().message;
    std::vector<std::string> out;
    if (found)
      for (const auto& person : *found)
        out.push_back(person.id);
    return out;
  }
};

TEST_F(PaletteSearch, PeopleMatchEveryWordInLabelOrAddress) {
  exec("INSERT INTO speaker (id, label) VALUES ('office', 'North 50% Office'), "
       "('five', 'North 500'), ('mail', 'North'), ('plain', 'North Star');"
       "INSERT INTO speaker_email (speakerId, email, source, createdAt) VALUES "
       "('mail', 'n@example.com', 'calendar', 1)");
  // As a wildcard the percent sign would also let in 'five', North 500. In the next search the two
  // words are met in different places: north in the label of 'mail', example in its address.
  EXPECT_EQ(people("north 50%"), (std::vector<std::string>{"office"}));
  EXPECT_EQ(people("north example"), (std::vector<std::string>{"mail"}));
  EXPECT_EQ(people("\"\""), (std::vector<std::string>{}));
}

TEST_F(PaletteSearch, PeopleRankByMeetingsThenLabelAndStopAtSix) {
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m1', 100, 'ended'), "
       "('m2', 200, 'ended');"
       "DELETE FROM speaker WHERE isUser = 1;" // the library's own "You"
       "INSERT INTO speaker (id, label, isUser) VALUES ('me', 'Team Me', 1), "
       "('two', 'Team Two', 0), ('none', NULL, 0), ('b', 'Team B', 0), ('a', 'Team A', 0), "
       "('c', 'Team C', 0), ('d', 'Team D', 0), ('z', 'Team Z', 0);"
       "INSERT INTO speaker_email (speakerId, email, source, createdAt) VALUES "
       "('none', 'team@x.org', 'calendar', 1)");
  // 'two' has three lines but only two meetings and counts as 2. 'me' and 'z' have one each and go
  // by label; of the five without lines, the labelled a, b and c fill the six places. 'none' is
  // matched by its address alone.
  line("s1", "m1", 0, "a", "two");
  line("s2", "m2", 0, "b", "two");
  line("s3", "m2", 1, "c", "two");
  line("s4", "m1", 0, "d", "me");
  line("s5", "m2", 0, "e", "z");
  auto found = search_speakers(pool(), "team");
  ASSERT_TRUE(found) << found.error().message;
  std::vector<std::string> ids;
  for (const auto& person : *found)
    ids.push_back(person.id);
  // Unlabelled and then 'Team D' (last by label among the silent) fall off.
  EXPECT_EQ(ids, (std::vector<std::string>{"two", "me", "z", "a", "b", "c"}));
  EXPECT_EQ((*found)[0], (PaletteSpeaker{"two", "Team Two", false, 2, 200.0}));
  EXPECT_EQ((*found)[1], (PaletteSpeaker{"me", "Team Me", true, 1, 100.0}));
  // Found by label without a single line: count 0 and no last meeting, not a start of 0.
  EXPECT_EQ((*found)[3], (PaletteSpeaker{"a", "Team A", false, 0, std::nullopt}));
}

// The counts follow the lines as they are moved to another speaker or
// deleted, and the search reads on a reader: it answers while this thread
// holds the writer (a second take of the writer by its holder fails).
TEST_F(PaletteSearch, PeopleCountsFollowLineEditsAndAreReadBesideTheWriter) {
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m1', 100, 'ended'), "
       "('m2', 200, 'ended'), ('m3', 300, 'ended');"
       "INSERT INTO speaker (id, label) VALUES ('ann', 'Crew Ann'), ('bob', 'Crew Bob')");
  line("a1", "m1", 0, "a", "ann");
  line("a2", "m2", 0, "b", "ann");
  line("a3", "m2", 1, "c", "ann");
  line("a4", "m3", 0, "d", "ann");
  // Ann's lines were in m1, m2 and m3. She keeps m1 and m2, so 2 meetings with 200 as the latest;
  // Bob gets m3, so 1 with 300.
  exec("UPDATE segment SET speakerId = 'bob' WHERE id = 'a4';" // m3 moves to Bob
       "DELETE FROM segment WHERE id = 'a2'");                 // Ann keeps m2 through a3
  // Taken after the last `exec` and held to the end of the test, so the search runs while the
  // writer is out.
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer) << writer.error().message;
  auto found = search_speakers(pool(), "crew");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, (std::vector<PaletteSpeaker>{{"ann", "Crew Ann", false, 2, 200.0},
                                                 {"bob", "Crew Bob", false, 1, 300.0}}));
}

TEST_F(PaletteSearch, BlankQueryReadsNothingAndAFailingSearchFailsTheWhole) {
  // With the table renamed, a statement that names `meeting` cannot be prepared, so the blank
  // query succeeds only because it runs none. The no-break space in it counts as blank too.
  exec("INSERT INTO meeting (id, title, startedAt, state) VALUES ('m', 'alpha', 1, 'ended');"
       "ALTER TABLE meeting RENAME TO meeting_elsewhere");
  auto blank = palette_search_task(pool(), " \t\u00a0");
  ASSERT_TRUE(blank) << blank.error().message;
  EXPECT_EQ(write_palette_results_json(*blank).dump(),
            R"({"meetings":[],"people":[],"segments":[]})");
  auto failed = palette_search_task(pool(), "alpha");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("Failed to prepare search_meetings: "))
      << failed.error().message;
}

TEST_F(PaletteSearch, QuotesOnlyFindNothing) {
  exec("INSERT INTO meeting (id, title, startedAt, state) VALUES ('m', 'x', 1, 'ended');"
       "INSERT INTO speaker (id, label) VALUES ('p', 'x')");
  line("s", "m", 0, "x", "p");
  // After trimming, two quotes are left, so this is not the blank case: all three searches are
  // called and each has to find nothing.
  auto results = palette_search_task(pool(), " \"\" ");
  ASSERT_TRUE(results) << results.error().message;
  EXPECT_EQ(write_palette_results_json(*results).dump(),
            R"({"meetings":[],"people":[],"segments":[]})");
}

// A statement that stays running after its first row, on a lent reader.
constexpr std::string_view kCounting = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                       "FROM n WHERE i < 5000) SELECT i FROM n";

// An empty text means the statement read its last row; otherwise the text is the error that ended
// it.
std::string run_to_end(database::Statement& stmt) {
  for (;;) {
    auto more = stmt.step();
    if (!more) return more.error().message;
    if (!*more) return "";
  }
}

TEST_F(PaletteSearch, ANewQueryStopsOnlyItsOwnPalettesRunningQuery) {
  PaletteQueries queries;
  const auto main_first = queries.begin("main");
  const auto other = queries.begin("other");
  auto main_reader = pool().checkout_reader();
  auto other_reader = pool().checkout_reader();
  main_first.stop->lend(main_reader->interrupter());
  other.stop->lend(other_reader->interrupter());
  auto main_stmt = (*main_reader)->prepare(kCounting);
  auto other_stmt = (*other_reader)->prepare(kCounting);
  // SQLite interrupts only statements already running, so both must have given a row before the
  // next begin.
  ASSERT_TRUE(main_stmt->step().value_or(false));
  ASSERT_TRUE(other_stmt->step().value_or(false));

  const auto main_second = queries.begin("main");
  EXPECT_EQ(main_second.generation, main_first.generation + 1);
  EXPECT_EQ(run_to_end(*main_stmt), "interrupted");
  EXPECT_EQ(run_to_end(*other_stmt), "");
}

TEST_F(PaletteSearch, FinishingASupersededQueryKeepsTheNewerOneStoppable) {
  PaletteQueries queries;
  const auto first = queries.begin("main");
  const auto second = queries.begin("main");
  // Its generation is 1 and the palette is at 2, so the call must change nothing. If it dropped
  // the second's stop, the begin below would have nothing to stop and the statement would run
  // through all 5000 rows.
  queries.finish(first); // answers late, after the second began
  auto reader = pool().checkout_reader();
  second.stop->lend(reader->interrupter());
  auto stmt = (*reader)->prepare(kCounting);
  ASSERT_TRUE(stmt->step().value_or(false));
  queries.begin("main");
  EXPECT_EQ(run_to_end(*stmt), "interrupted");
}

TEST_F(PaletteSearch, ASupersededTaskAnswersWithTheLineSearchsFailure) {
  exec("INSERT INTO meeting (id, title, startedAt, state) VALUES ('m', 'alpha', 1, 'ended')");
  line("s", "m", 0, "alpha");
  PaletteQueries queries;
  const auto superseded = queries.begin("main");
  // The stop comes before the search has any reader to interrupt, and must still count later. The
  // meeting and people searches do not take the stop, so the failure is the lines search's.
  queries.begin("main");
  auto results = palette_search_task(pool(), "alpha", now_seconds(), superseded.stop.get());
  ASSERT_FALSE(results);
  EXPECT_EQ(results.error().message, "Failed to query search results: interrupted");
}

TEST_F(PaletteSearch, FindsMeetingsPeopleAndOneLinePerMeeting) {
  exec("INSERT INTO meeting (id, title, startedAt, state) VALUES "
       "('m1', 'Roadmap', 100, 'ended'), ('m2', 'Standup', 200, 'ended');"
       "INSERT INTO speaker (id, label, color) VALUES ('rita', 'Roadmap Rita', 7)");
  // m1 has two lines with the word and gives one hit, 'first', whose text is the word alone;
  // 'next' lacks it.
  line("first", "m1", 0, "roadmap", "rita");
  line("later", "m1", 5, "the roadmap slipped again this quarter sadly");
  line("next", "m1", 9, "after that");
  line("m2a", "m2", 0, "the roadmap item");
  auto results = palette_search_task(pool(), "  roadmap ");
  ASSERT_TRUE(results) << results.error().message;
  // m1 by its title; m2's only match is a line, which the meeting search does not read.
  ASSERT_EQ(results->meetings.size(), 1u);
  EXPECT_EQ(results->meetings[0].id, "m1");
  ASSERT_EQ(results->segments.size(), 2u);
  const OrderedJson json = write_palette_results_json(*results);
  EXPECT_EQ(json["people"].dump(),
            R"([{"id":"rita","label":"Roadmap Rita","isUser":false,"meetingCount":1,)"
            R"("lastSeen":100.0}])");
  const OrderedJson& best = json["segments"][0];
  EXPECT_EQ(best["segment"]["id"], "first");
  EXPECT_EQ(best["segment"]["speakerColor"], 7);
  EXPECT_EQ(best["meetingTitle"], "Roadmap");
  EXPECT_EQ(best["meetingStartedAt"], 100.0);
  EXPECT_EQ(best["speakerLabel"], "Roadmap Rita");
  // 'first' opens its meeting, so there is no line before it; the line after is the neighbour in
  // time, though it is a match itself.
  EXPECT_EQ(best["contextBefore"], nullptr);
  EXPECT_EQ(best["contextAfter"], "the roadmap slipped again this quarter sadly");
  EXPECT_TRUE(best["rank"].is_number());
  // Comparing the keys as a list checks their order as well as their names.
  std::vector<std::string> keys;
  for (const auto& item : best.items())
    keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"segment", "meetingTitle", "meetingStartedAt", "speakerLabel",
                                      "contextBefore", "contextAfter", "rank"}));
  EXPECT_EQ(json["segments"][1]["segment"]["id"], "m2a");
}

} // namespace
} // namespace vorma::app::transcript
