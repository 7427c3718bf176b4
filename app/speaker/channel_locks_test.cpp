#include "app/speaker/channel_locks.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"
#include "app/speaker/channel_roster.h"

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
  void participant(std::string_view speaker, std::string_view channel = "NULL") {
    exec(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
                     "VALUES ('{}', '{}', 1, {})",
                     kMeeting, speaker, channel));
  }
  void line(std::string_view speaker, std::string_view source, double seconds) {
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                     "endTime, createdAt) VALUES ('seg{}', '{}', '{}', '{}', 'x', 0, {}, 1)",
                     ++lines_, kMeeting, speaker, source, seconds));
  }
  std::vector<std::string> roster(std::string_view channel) {
    auto writer = pool().lock_writer();
    EXPECT_TRUE(writer);
    auto got = channel_roster_on(writer->connection(), kMeeting, channel);
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : std::vector<std::string>{"error"};
  }
  Result<ReleasedChannelLocks> recompute(std::string_view meeting = kMeeting) {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool().lock_writer());
    return recompute_channel_locks(writer.connection(), meeting);
  }
  int lines_ = 0;
  std::string locks() { return rows("SELECT micLocked, systemLocked FROM meeting"); }
};

using Speakers = std::vector<std::string>;

TEST_F(ChannelLocks, RosterOfAMeetingWithoutParticipantsIsEmpty) {
  EXPECT_EQ(roster("mic"), Speakers{});
  EXPECT_EQ(roster("system"), Speakers{});
}

TEST_F(ChannelLocks, RosterPlacesParticipantsByStoredChannelThenTalkThenUserRule) {
  participant(kOwner);
  participant("bob");
  EXPECT_EQ(roster("mic"), Speakers{std::string(kOwner)});
  EXPECT_EQ(roster("system"), Speakers{"bob"});

  // More system talk moves even the user there; a tie falls back to the rule.
  line(kOwner, "microphone", 10);
  line(kOwner, "system", 20);
  line("bob", "microphone", 5);
  line("bob", "system", 5);
  EXPECT_EQ(roster("mic"), Speakers{});
  EXPECT_EQ(roster("system"), (Speakers{std::string(kOwner), "bob"}));
  EXPECT_EQ(roster("microphone"), Speakers{});
}

TEST_F(ChannelLocks, StoredChannelWinsOverTalk) {
  participant("bob", "'mic'");
  line("bob", "system", 30);
  EXPECT_EQ(roster("mic"), Speakers{"bob"});
}

TEST_F(ChannelLocks, ImportWithOnlySystemAudioPutsEveryoneOnSystem) {
  exec("UPDATE meeting SET source = 'imported'");
  participant(kOwner, "'mic'");
  participant("bob");
  line("bob", "system", 3);
  EXPECT_EQ(roster("system"), (Speakers{std::string(kOwner), "bob"}));
  EXPECT_EQ(roster("mic"), Speakers{});
  line(kOwner, "microphone", 1);
  EXPECT_EQ(roster("mic"), Speakers{std::string(kOwner)});
}

TEST_F(ChannelLocks, ReleasesOnlyLocksWhoseRosterIsEmpty) {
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
  auto relock = [&](bool mic, bool system) {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    auto done = relock_channels(writer->connection(), kMeeting, mic, system);
    EXPECT_TRUE(done) << done.error().message;
  };
  relock(true, true);
  EXPECT_EQ(locks(), "0|0");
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

TEST_F(ChannelLocks, SetLockAnswersWhetherItChangedTheLock) {
  auto set = [&](std::string_view meeting, std::string_view channel) {
    auto writer = pool().lock_writer();
    EXPECT_TRUE(writer);
    return set_meeting_channel_locked(writer->connection(), meeting, channel);
  };
  struct Case {
    std::string_view meeting;
    std::string_view channel;
    bool changed;
    std::string_view locks;
  };
  const Case cases[] = {
      {kMeeting, "mic", true, "1|0"},
      {kMeeting, "mic", false, "1|0"}, // already locked
      {kMeeting, "system", true, "1|1"},
      {"gone", "mic", false, "1|1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.meeting) + " " + std::string(c.channel));
    auto changed = set(c.meeting, c.channel);
    ASSERT_TRUE(changed) << changed.error().message;
    EXPECT_EQ(*changed, c.changed);
    EXPECT_EQ(locks(), c.locks);
  }
  auto unknown = set(kMeeting, "speaker");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Unknown channel speaker");
}

} // namespace
} // namespace vorma::app::speaker
