/*
 * Exercises both reads against a real database seeded with two meetings, of which only one has a
 * live call. The tests then alter the tables with SQL and read again, covering a full row, an
 * absent one and a failing query.
 */
#include "app/content/live_calls.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::content {
namespace {

class LiveCallsTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt, state) VALUES "
         "('live', 100.5, 'recording'), ('plan', 200, 'scheduled');"
         "INSERT INTO live_call (meetingId, roomId, hostToken, callKey, hostUrl, guestUrl, "
         "agenda, seq, createdAt) VALUES ('live', 'room', 'tok', 'key', 'https://h', "
         "'https://g', '[\"intro\"]', 7, 1)");
  }
};

TEST_F(LiveCallsTest, ReadsTheRowOrNothing) {
  auto call = fetch_live_call(pool(), "live");
  ASSERT_TRUE(call) << call.error().message;
  ASSERT_TRUE(*call);
  EXPECT_EQ(**call, (LiveCall{"live", "room", "tok", "key", "https://h", "https://g",
                              std::string("[\"intro\"]"), 7}));

  // A NULL agenda must leave the optional empty and not make the whole read fail.
  exec("UPDATE live_call SET agenda = NULL");
  auto no_agenda = fetch_live_call(pool(), "live");
  ASSERT_TRUE(no_agenda && *no_agenda);
  EXPECT_FALSE((*no_agenda)->agenda);

  // The meeting plan exists but has no live call.
  auto none = fetch_live_call(pool(), "plan");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(LiveCallsTest, MeetingStateOfExistingAndDeletedMeetings) {
  auto plan = live_call_meeting_state(pool(), "plan");
  ASSERT_TRUE(plan && *plan);
  EXPECT_EQ(**plan, (LiveCallMeeting{200, "scheduled"}));

  exec("DELETE FROM meeting WHERE id = 'live'");
  // Only the meeting was deleted, yet its live call row is gone too: the schema removes it along
  // with the meeting.
  EXPECT_EQ(rows("SELECT count(*) FROM live_call"), "0");
  auto gone = live_call_meeting_state(pool(), "live");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
  auto call = fetch_live_call(pool(), "live");
  ASSERT_TRUE(call);
  EXPECT_FALSE(*call);
}

// Without the table the query cannot be prepared. Only the prefix is compared, as the rest comes
// from the database.
TEST_F(LiveCallsTest, AFailedReadNamesTheMeeting) {
  exec("DROP TABLE live_call");
  auto call = fetch_live_call(pool(), "live");
  ASSERT_FALSE(call);
  EXPECT_TRUE(call.error().message.starts_with("Failed to read the live call for live: "))
      << call.error().message;
}

} // namespace
} // namespace vorma::app::content
