/*
 * Places hand-written meeting rows around one anchor occurrence and checks which of them come back
 * as its neighbours, in what order and with what attached. Each case inserts rows through SQL in
 * the fixture's library, then reads them with fetch_series_history against a fixed clock, so the
 * cut-off for scheduled occurrences does not move with the wall time. The cases about choice and
 * order flatten the two lists into one string of ids; the last two look at the entries, their JSON
 * and the error directly.
 */
#include "app/meetings/meeting_series.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::meetings {
namespace {

// Far later than the starts near 1000 given to the ended occurrences, so a scheduled time near
// kNow cannot be mixed up with them.
constexpr double kNow = 1'000'000;

class SeriesHistoryTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    // The tests place their neighbours relative to this start of 1000.
    occurrence("anchor", 1000);
  }

  // An occurrence of series 'rs' from calendar 'google' unless told otherwise.
  void occurrence(std::string_view id, double started, std::string_view state = "ended",
                  std::string_view scheduled = "NULL", std::string_view series = "'rs'",
                  std::string_view source = "'google'") {
    // The id and state are quoted here, but scheduled, series and source go in as raw SQL so that
    // NULL can be passed; a text value must bring its own quotes, as "'rs'" does.
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state, recurringSeriesId, "
                     "calendarSource, scheduledStartAt) VALUES ('{}', {}, '{}', {}, {}, {})",
                     id, started, state, series, source, scheduled));
  }

  // "earlier ids / later ids".
  std::string ids(std::string_view meeting = "anchor") {
    auto history = fetch_series_history(pool(), meeting, kNow);
    if (!history) return "error: " + history.error().message;
    std::string out;
    for (const auto* list : {&history->earlier, &history->later}) {
      // The slash is written even when both lists are empty, so " /" means a good read with no
      // neighbours, while a failed read shows its message instead.
      if (list == &history->later) out += " /";
      for (const auto& e : *list)
        out += " " + e.meeting.id;
    }
    return out;
  }
};

TEST_F(SeriesHistoryTest, OutsideAnySeriesOrAloneGivesTwoEmptyLists) {
  occurrence("lone", 5, "ended", "NULL", "NULL");
  EXPECT_EQ(ids("lone"), " /");
  EXPECT_EQ(ids("missing"), " /");
  EXPECT_EQ(ids(), " /");
  EXPECT_EQ(to_json_text(*fetch_series_history(pool(), "anchor", kNow)),
            R"({"earlier":[],"later":[]})");
}

TEST_F(SeriesHistoryTest, NeighboursAreBoundedOrderedAndFiltered) {
  // Starts run from 900 down to 500. With "same" taking the first of the four earlier places, e4
  // and e5 drop out.
  for (int i = 1; i <= 5; ++i)
    occurrence(fmt::format("e{}", i), 1000 - i * 100);
  occurrence("same", 1000); // same start as the anchor: earlier
  occurrence("rec", 1100, "recording");
  occurrence("rst", 1200, "restarting");
  // A start of 1050 would make these the nearest later occurrences, so their state alone keeps
  // them out.
  for (const char* s : {"processing", "crashed", "starting"})
    occurrence(s, 1050, s);
  // This row and the next each differ from the anchor in one of the two series keys, which shows
  // that both must match.
  occurrence("other-source", 1150, "ended", "NULL", "'rs'", "'outlook'");
  occurrence("other-series", 1150, "ended", "NULL", "'rs2'");
  EXPECT_EQ(ids(), " same e1 e2 e3 / rec rst");
}

TEST_F(SeriesHistoryTest, NullCalendarSourcesBelongTogether) {
  occurrence("a", 10, "ended", "NULL", "'x'", "NULL");
  occurrence("b", 20, "ended", "NULL", "'x'", "NULL");
  EXPECT_EQ(ids("b"), " a /");
}

TEST_F(SeriesHistoryTest, UpcomingOnlyFillsAShortLaterList) {
  occurrence("l1", 2000);
  // A startedAt of 0 lies before the anchor, yet the row belongs in the later list: a scheduled
  // occurrence is placed by its scheduled start. s2 wins over s1 because it is due sooner, at 60
  // seconds against 3600.
  occurrence("s1", 0, "scheduled", fmt::format("{}", kNow + 3600));
  occurrence("s2", 0, "scheduled", fmt::format("{}", kNow + 60));
  EXPECT_EQ(ids(), " / l1 s2");
  // With l2 and l3 the later list holds three occurrences, and s2 is no longer added.
  occurrence("l2", 2100);
  occurrence("l3", 2200);
  EXPECT_EQ(ids(), " / l1 l2 l3");
}

TEST_F(SeriesHistoryTest, ScheduledOccurrencesPastTheGraceAreHidden) {
  // Overdue by 31 minutes is hidden and by 29 minutes is shown, so the cut-off lies between the
  // two.
  occurrence("stale", 0, "scheduled", fmt::format("{}", kNow - 31 * 60));
  EXPECT_EQ(ids(), " /");
  occurrence("fresh", 0, "scheduled", fmt::format("{}", kNow - 29 * 60));
  EXPECT_EQ(ids(), " / fresh");
  // Without a scheduled start its startedAt counts.
  exec("DELETE FROM meeting WHERE id = 'fresh'");
  occurrence("by-start", kNow - 60, "scheduled");
  EXPECT_EQ(ids(), " / by-start");
}

TEST_F(SeriesHistoryTest, EntriesCarryOpenActionsAndPeople) {
  occurrence("prev", 500);
  // Open actions are counted through the link table, not through sourceMeetingId: a1 and a2 are
  // open and linked to prev, a3 is linked but done, and a4 names prev as its source but has no
  // link after the DELETE. Speaker s-b has two lines and a participant row, yet must be listed
  // once.
  exec("INSERT INTO speaker (id, label, color) VALUES ('s-b', 'bea', 2), ('s-a', 'Al', 3), "
       "('s-n', NULL, 4);"
       "INSERT INTO segment (id, meetingId, speakerId, source, startTime, endTime, createdAt) "
       "VALUES ('g1', 'prev', 's-b', 'mic', 0, 1, 0), ('g2', 'prev', 's-b', 'mic', 2, 3, 0), "
       "('g3', 'anchor', 's-a', 'mic', 0, 1, 0);"
       "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) "
       "VALUES ('prev', 's-b', 0), ('prev', 's-a', 0), ('prev', 's-n', 0);"
       "INSERT INTO action_point (id, sourceMeetingId, description, status, createdAt, "
       "updatedAt) VALUES ('a1', 'anchor', 'x', 'open', 0, 0), ('a2', 'anchor', 'x', 'open', "
       "0, 0), ('a3', 'anchor', 'x', 'done', 0, 0), ('a4', 'prev', 'x', 'open', 0, 0);"
       "DELETE FROM action_point_meeting;"
       "INSERT INTO action_point_meeting (actionPointId, meetingId, linkedAt) "
       "VALUES ('a1', 'prev', 0), ('a2', 'prev', 0), ('a3', 'prev', 0)");
  auto history = fetch_series_history(pool(), "anchor", kNow);
  ASSERT_TRUE(history) << history.error().message;
  ASSERT_EQ(history->earlier.size(), 1u);
  const auto& prev = history->earlier[0];
  EXPECT_EQ(prev.open_action_count, 2);
  EXPECT_EQ(prev.participants, (std::vector<SeriesParticipant>{
                                   {"s-n", std::nullopt, 4}, {"s-a", "Al", 3}, {"s-b", "bea", 2}}));

  auto json = nlohmann::ordered_json::parse(to_json_text(*history));
  const auto& entry = json["earlier"][0];
  // The meeting's 26 keys and the two added ones; the iterator moved by 26 below therefore stands
  // on the first added key.
  ASSERT_EQ(entry.size(), 28u);
  auto key = entry.begin();
  EXPECT_EQ(key.key(), "id");
  std::advance(key, 26);
  EXPECT_EQ(key.key(), "openActionCount");
  EXPECT_EQ(entry["participants"].dump(),
            R"([{"id":"s-n","label":null,"color":4},{"id":"s-a","label":"Al","color":3},)"
            R"({"id":"s-b","label":"bea","color":2}])");
}

TEST_F(SeriesHistoryTest, QueryFailureEndsTheWholeRead) {
  // A row that is not a meeting (a start that is text) fails the read rather
  // than being left out.
  occurrence("bad", 1500);
  // SQLite keeps text that is no number even in a numeric column, and sorts it after numbers, so
  // the row still compares as later than the anchor.
  exec("UPDATE meeting SET startedAt = 'late' WHERE id = 'bad'");
  auto history = fetch_series_history(pool(), "anchor", kNow);
  ASSERT_FALSE(history);
  EXPECT_TRUE(history.error().message.starts_with("Failed to read series history rows: "))
      << history.error().message;
}

} // namespace
} // namespace vorma::app::meetings
