/*
 * Checks against a library database when a meeting's microphone and system locks are released or
 * set again. The fixture stores one ended meeting, the user's own speaker and Bob; a test then
 * adds participants, sets the flags with plain SQL and runs the lock functions on the pool's
 * writer connection. Results are compared as text in the order mic, system, so "1|0" means that
 * only the microphone is still locked.
 */
#include "app/speaker/channel_locks.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kMeeting = "7f3c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";
constexpr std::string_view kOwner = "0a1b2c3d-4e5f-4a6b-9c8d-7e6f5a4b3c2d";

class ChannelLocks : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec(fmt::format("DELETE FROM speaker WHERE isUser = 1; "
                     "INSERT INTO speaker (id, label, isUser) VALUES ('{}', 'Me', 1); "
                     "INSERT INTO speaker (id, label) VALUES ('bob', 'Bob'); "
                     "INSERT INTO meeting (id, startedAt, state) VALUES ('{}', 10, 'ended')",
                     kOwner, kMeeting));
  }
  // `channel` is pasted into the SQL unquoted, so the default becomes a real NULL and a named
  // channel has to bring its own quotes, as in "'mic'".
  void participant(std::string_view speaker, std::string_view channel = "NULL") {
    exec(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
                     "VALUES ('{}', '{}', 1, {})",
                     kMeeting, speaker, channel));
  }
  Result<ReleasedChannelLocks> recompute(std::string_view meeting = kMeeting) {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool().lock_writer());
    return recompute_channel_locks(writer.connection(), meeting);
  }
  std::string locks() { return rows("SELECT micLocked, systemLocked FROM meeting"); }
};

TEST_F(ChannelLocks, ReleasesOnlyLocksWhoseRosterIsEmpty) {
  // With no stored channel and no speaking time, the rule for the user puts the owner on the
  // microphone. The system roster is therefore empty and its lock is the one released.
  participant(kOwner); // on mic; nobody on system
  exec("UPDATE meeting SET micLocked = 1, systemLocked = 1");
  auto released = recompute();
  ASSERT_TRUE(released) << released.error().message;
  EXPECT_EQ(*released, (ReleasedChannelLocks{false, true}));
  EXPECT_EQ(locks(), "1|0");

  // Nothing locked any more on system: nothing to answer.
  released = recompute();
  ASSERT_TRUE(released);
  EXPECT_FALSE(released->any());
  EXPECT_EQ(locks(), "1|0");
}

TEST_F(ChannelLocks, RelockSetsAReleasedLockOnlyWhenItsRosterFilled) {
  // ASSERT_TRUE needs a function returning void and leaves only this lambda when it fails, not the
  // test around it.
  auto relock = [&](bool mic, bool system) {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    auto done = relock_channels(writer->connection(), kMeeting, mic, system);
    EXPECT_TRUE(done) << done.error().message;
  };
  // Nobody takes part yet, so both requests leave the flags at 0 and still count as success.
  relock(true, true);
  EXPECT_EQ(locks(), "0|0");
  // Bob is not the user and has no speaking time, which places him on system.
  participant("bob");
  relock(false, true);
  EXPECT_EQ(locks(), "0|1");
}

TEST_F(ChannelLocks, MissingMeetingFailsOnTheLockRead) {
  auto released = recompute("gone");
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error().message,
            "Failed to read channel lock (gone, mic): Query returned no rows");
}

} // namespace
} // namespace vorma::app::speaker
