/*
 * Runs the access checks and the people query against a library database that the fixtures and
 * tests fill with SQL. One fixture holds three meetings that differ in `agentWorkspaceId`, for a
 * table of modes and ids. The other gives speakers known ids and labels and offers small insert
 * helpers, so a test can state who took part and compare the whole resulting map.
 */
#include "app/meetings/meeting_access.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::meetings {
namespace {

class MeetingAccess : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    // The three ids cover an unset workspace, the value that mode 2 hides and an ordinary
    // workspace; no row is called 'missing'.
    exec("INSERT INTO meeting (id, startedAt, agentWorkspaceId) VALUES "
         "('open', 1, NULL), ('off', 1, 'none'), ('pinned', 1, 'ws-7')");
  }
};

TEST_F(MeetingAccess, OnlyTheReadOnlyViewHidesMeetingsWithTheAssistantOff) {
  struct Case {
    std::uint8_t mode;
    const char* meeting;
    bool visible;
    bool editable;
  };
  // For 'missing', modes 0 and 1 give visible but not editable, since only the edit check looks
  // for the row there; in mode 2 both look and both give false.
  const Case cases[] = {
      {0, "open", true, true},      {0, "off", true, true},   {0, "pinned", true, true},
      {0, "missing", true, false},  {1, "off", true, true},   {1, "missing", true, false},
      {2, "open", true, true},      {2, "off", false, false}, {2, "pinned", true, true},
      {2, "missing", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("mode {} meeting {}", c.mode, c.meeting));
    auto visible = meeting_visible_to_workspace(pool(), c.mode, c.meeting);
    ASSERT_TRUE(visible) << visible.error().message;
    EXPECT_EQ(*visible, c.visible);
    auto editable = meeting_editable_by_workspace(pool(), c.mode, c.meeting);
    ASSERT_TRUE(editable) << editable.error().message;
    EXPECT_EQ(*editable, c.editable);
  }
}

TEST_F(MeetingAccess, ChecksFailWithTheMeetingId) {
  // The checks below use mode 2 because the read check in mode 0 or 1 returns before any SQL that
  // could fail.
  exec("ALTER TABLE meeting RENAME COLUMN agentWorkspaceId TO workspaceGone");
  auto visible = meeting_visible_to_workspace(pool(), 2, "open");
  ASSERT_FALSE(visible);
  EXPECT_EQ(visible.error().message,
            "Failed to check who may read open: no such column: agentWorkspaceId");
  auto editable = meeting_editable_by_workspace(pool(), 2, "open");
  ASSERT_FALSE(editable);
  EXPECT_EQ(editable.error().message, "Failed to look up open: no such column: agentWorkspaceId");
}

class PeopleSummaries : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    // The library comes with its user speaker; give it a known id.
    exec("UPDATE speaker SET id = 'me', label = 'Sam' WHERE isUser = 1;"
         "INSERT INTO speaker (id, label, isUser) VALUES ('a', 'bea', 0), ('b', 'Dan', 0), "
         "('c', NULL, 0), ('d', 'Cy', 0)");
  }

  void meeting(const std::string& id) {
    exec(fmt::format("INSERT INTO meeting (id, startedAt) VALUES ('{}', 1)", id));
  }
  void participant(const std::string& meeting_id, const std::string& speaker) {
    exec(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt) "
                     "VALUES ('{}', '{}', 1)",
                     meeting_id, speaker));
  }
  // An empty speaker stores NULL, a segment attributed to nobody. The counter gives ids g1, g2 and
  // so on, so one speaker can be heard twice in a meeting.
  void heard(const std::string& meeting_id, const std::string& speaker) {
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, startTime, endTime, "
                     "createdAt) VALUES ('{}', '{}', {}, 'mic', 0, 1, 1)",
                     "g" + std::to_string(++segments_), meeting_id,
                     speaker.empty() ? "NULL" : "'" + speaker + "'"));
  }

  using Labels = std::vector<std::optional<std::string>>;
  int segments_ = 0;
};

TEST_F(PeopleSummaries, ListsEachPersonOnceOthersFirstLabelledByName) {
  meeting("m1");
  meeting("m2");
  meeting("quiet");
  participant("m1", "me");
  participant("m1", "a");
  heard("m1", "a");
  heard("m1", "a");
  heard("m1", "c");
  heard("m1", "b");
  heard("m1", "");
  participant("m2", "d");
  heard("quiet", "");

  auto people = people_summaries(pool(), {"m1", "m2", "quiet", "missing"});
  ASSERT_TRUE(people) << people.error().message;
  // The alias needs its namespace here, as the plain name means the fixture class inside its
  // tests. In byte order 'Dan' would precede 'bea', so the expected order holds only with the
  // case-insensitive sort; Sam, the user, comes even after the unlabelled speaker.
  const meetings::PeopleSummaries expected = {
      {"m1", Labels{"bea", "Dan", std::nullopt, "Sam"}},
      {"m2", Labels{"Cy"}},
  };
  EXPECT_EQ(*people, expected);
}

TEST_F(PeopleSummaries, MergesChunksOfManyIds) {
  std::vector<std::string> ids;
  std::string values;
  for (int i = 0; i < 1200; ++i) {
    ids.push_back(fmt::format("m{:04}", i));
    values += fmt::format("{}('{}', 1)", i ? ", " : "", ids.back());
  }
  exec("INSERT INTO meeting (id, startedAt) VALUES " + values);
  // Both sides of every chunk boundary, and the ends.
  const int with_people[] = {0, 499, 500, 999, 1000, 1199};
  // Odd indexes get 'bea' and even ones 'Dan', so the neighbours 499 and 500 carry different
  // labels and a mix-up at the boundary shows.
  for (int i : with_people)
    participant(ids[i], i % 2 ? "a" : "b");

  auto people = people_summaries(pool(), ids);
  ASSERT_TRUE(people) << people.error().message;
  // Exactly six entries: the other 1194 ids have no people and are left out.
  ASSERT_EQ(people->size(), 6u);
  for (int i : with_people)
    EXPECT_EQ(people->at(ids[i]), Labels{i % 2 ? "bea" : "Dan"}) << ids[i];
}

TEST_F(PeopleSummaries, NoIdsGiveAnEmptyMap) {
  auto people = people_summaries(pool(), {});
  ASSERT_TRUE(people) << people.error().message;
  EXPECT_TRUE(people->empty());
}

} // namespace
} // namespace vorma::app::meetings
