/*
 * Runs the queue functions against a test library database and reads both tables back with SQL.
 * The tests follow a meeting from queueing through the launch read to its ready mark, and include
 * meetings that are resumed, missing or deleted on the way. Triggers that abort a statement stand
 * in for database failures.
 */
#include "app/meetings/post_meeting_queue.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::meetings {
namespace {

class PostMeetingQueue : public database::testing::LibraryTest {
protected:
  void add_meeting(std::string_view id, std::string_view state) {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES ('{}', 1, '{}')", id,
                     state));
  }
  // Holds the writer for the length of one call, playing the part of the caller whose connection
  // the function works on.
  Status queue(std::string_view id, double at) {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool().lock_writer());
    return queue_post_meeting_work(writer.connection(), id, at);
  }
};

TEST_F(PostMeetingQueue, QueuesOnlyEndedMeetingsAndKeepsTheFirstTime) {
  for (std::string_view state : {"recording", "scheduled"}) {
    add_meeting(state, state);
    ASSERT_TRUE(queue(state, 5));
  }
  // An id without a meeting row counts as success, just like the two unended meetings above.
  ASSERT_TRUE(queue("missing", 5));
  add_meeting("m1", "ended");
  ASSERT_TRUE(queue("m1", 5));
  ASSERT_TRUE(queue("m1", 9));
  EXPECT_EQ(rows("SELECT meetingId, queuedAt FROM meeting_post_waiting"), "m1|5.0");
}

TEST_F(PostMeetingQueue, QueueFailureNamesTheMeeting) {
  add_meeting("m1", "ended");
  exec("CREATE TRIGGER refuse BEFORE INSERT ON meeting_post_waiting BEGIN "
       "SELECT RAISE(ABORT, 'refused'); END");
  auto queued = queue("m1", 5);
  ASSERT_FALSE(queued);
  EXPECT_EQ(queued.error().message, "Failed to queue post-meeting work for m1: refused");
}

TEST_F(PostMeetingQueue, LaunchReadSkipsUnendedAndOrdersTiesById) {
  for (std::string_view id : {"c", "a", "b", "d"})
    add_meeting(id, "ended");
  // The rows are inserted out of order: b at 1 comes first, then a and c tie at 2 and go by id. d
  // has the oldest time but is no longer ended, so it is left out.
  exec("INSERT INTO meeting_post_waiting VALUES ('c', 2), ('b', 1), ('a', 2), ('d', 0)");
  exec("UPDATE meeting SET state = 'recording' WHERE id = 'd'"); // resumed after queueing
  auto waiting = read_waiting_meetings(pool());
  ASSERT_TRUE(waiting) << waiting.error().message;
  EXPECT_EQ(*waiting, (std::vector<std::string>{"b", "a", "c"}));
  // The read removes nothing, so even the skipped meeting keeps its row.
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_post_waiting"), "4");
}

TEST_F(PostMeetingQueue, MarkReadyDequeuesOnceAndKeepsTheFirstMark) {
  add_meeting("m1", "ended");
  ASSERT_TRUE(queue("m1", 5));
  ASSERT_TRUE(mark_ready(pool(), "m1"));
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_post_waiting"), "0");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_ready WHERE meetingId = 'm1' "
                 "AND at > 1600000000"),
            "1");
  // Replaces the real time with a recognisable one, so a second mark that overwrote the first
  // would show.
  exec("UPDATE sync_ready SET at = 42");
  ASSERT_TRUE(mark_ready(pool(), "m1"));
  EXPECT_EQ(rows("SELECT at FROM sync_ready"), "42.0");
}

TEST_F(PostMeetingQueue, MarkReadyLeavesAResumedMeetingQueued) {
  add_meeting("m1", "ended");
  ASSERT_TRUE(queue("m1", 5));
  exec("UPDATE meeting SET state = 'recording'");
  // Both calls succeed although they change nothing: one meeting is recording again, the other
  // does not exist.
  ASSERT_TRUE(mark_ready(pool(), "m1"));
  ASSERT_TRUE(mark_ready(pool(), "gone"));
  EXPECT_EQ(rows("SELECT meetingId FROM meeting_post_waiting"), "m1");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_ready"), "0");
}

TEST_F(PostMeetingQueue, MarkReadyFailureRollsBack) {
  add_meeting("m1", "ended");
  ASSERT_TRUE(queue("m1", 5));
  // Failing the DELETE, which runs second, proves that the ready row inserted just before it is
  // rolled back too.
  exec("CREATE TRIGGER refuse BEFORE DELETE ON meeting_post_waiting BEGIN "
       "SELECT RAISE(ABORT, 'refused'); END");
  auto marked = mark_ready(pool(), "m1");
  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error().message, "Failed to mark meeting m1 ready to sync: refused");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_ready"), "0");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_post_waiting"), "1");
}

TEST_F(PostMeetingQueue, DeletingTheMeetingDropsItsWaitingRowButNotItsReadyRow) {
  add_meeting("m1", "ended");
  add_meeting("m2", "ended");
  ASSERT_TRUE(queue("m1", 5));
  ASSERT_TRUE(queue("m2", 5));
  ASSERT_TRUE(mark_ready(pool(), "m2"));
  // Only m1 still has a waiting row at this point, since marking m2 ready dequeued it; m2's ready
  // row has to outlive its meeting.
  exec("DELETE FROM meeting");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_post_waiting"), "0");
  EXPECT_EQ(rows("SELECT meetingId FROM sync_ready"), "m2");
}

} // namespace
} // namespace vorma::app::meetings
