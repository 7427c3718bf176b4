/*
 * Runs the channel sweep on a library database and compares the returned batches with the stored
 * lines, participants and lock flags. SetUp gives Ann and Ben clearly different voices and puts
 * only Ann in the meeting, so a test steers the result through its lines, pins, lock flags and
 * entries. A hand-placed line is always present and shows up in the stored-line checks, where it
 * must keep its speaker and kind.
 */
#include "app/speaker/store/channel_sweep.h"

#include <gtest/gtest.h>

#include "app/speaker/testing/reassign_fixture.h"

namespace vorma::app::speaker::store {
namespace {

using testing::reassign::kMeeting;
using testing::reassign::Line;
using testing::reassign::ReassignLibrary;
using testing::reassign::voice;

// Ann's voice is axis 0, Ben's axis 1; Ann sits at the microphone.
class LockedChannelSweep : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    lib().meeting();
    lib().speaker("ann", "Ann");
    lib().speaker("ben", "Ben");
    lib().voice_ref("ann", 0, voice(0));
    // Ben has a voice but no participant row. He counts for a channel only after a test adds him
    // or pins him.
    lib().voice_ref("ben", 0, voice(1));
    lib().participant("ann", "mic");
    // Placed by hand: no sweep may touch it.
    lib().line(sys("man", 90, voice(0), "ben", "manual"));
    exec("UPDATE segment SET manualAssignment = 1 WHERE id = 'man'");
  }
  // Makes a new wrapper on each call. What it writes stays in the pool's database, so separate
  // calls build on each other.
  ReassignLibrary lib() { return ReassignLibrary(pool()); }

  // Lines last nine seconds and the tests start them ten apart, so ordering by start time is fixed
  // and `man`, at 90, comes last. A line given a speaker but no kind reads back as matched, as m1
  // does in the locking test.
  static Line sys(const char* id, double start, std::optional<std::vector<float>> embedding,
                  std::optional<std::string> speaker = std::nullopt,
                  std::optional<std::string> kind = std::nullopt, std::string source = "system") {
    return {.id = id,
            .source = std::move(source),
            .start = start,
            .end = start + 9,
            .speaker = std::move(speaker),
            .embedding = std::move(embedding),
            .kind = std::move(kind)};
  }
  std::string lines() {
    return rows("SELECT id, speakerId, assignmentKind FROM segment ORDER BY startTime");
  }
  std::string participants() {
    return rows("SELECT speakerId, channel FROM meeting_participant ORDER BY speakerId");
  }
  std::string locks() { return rows("SELECT micLocked, systemLocked FROM meeting"); }
};

TEST_F(LockedChannelSweep, PinsWithoutLockEntriesWriteOnlyTheParticipants) {
  exec("UPDATE meeting SET systemLocked = 1");
  lib().line(sys("s1", 0, voice(1), "ben", "locked"));
  const std::string before = lines();
  // Ben comes twice. The first change adds him without a channel, so it reports {false, none}; the
  // second finds him there and reports {true, none}. The last channel, mic, is the one stored.
  const ParticipantChange changes[] = {{"ann", "system"}, {"ben", std::nullopt}, {"ben", "mic"}};

  // The system channel is flagged as locked, but without entries the sweep does not look at the
  // stored flags, so s1 keeps its speaker although the roster moved.
  auto swept = sweep_locked_channels(pool(), kMeeting, changes, {});

  ASSERT_TRUE(swept) << swept.error().message;
  EXPECT_EQ(
      swept->previous_channels,
      (std::vector<PreviousChannel>{{true, "mic"}, {false, std::nullopt}, {true, std::nullopt}}));
  EXPECT_TRUE(swept->channel_changes.empty());
  EXPECT_FALSE(swept->lost_roster);
  EXPECT_EQ(participants(), "ann|system;ben|mic");
  EXPECT_EQ(lines(), before);
  EXPECT_EQ(locks(), "0|1");
}

TEST_F(LockedChannelSweep, LockingPinsTheSpeakerAndLocksItsLinesInOneGo) {
  lib().line(sys("s1", 0, voice(1), "ben")); // Ben's voice, but Ben is not on the call
  lib().line(sys("s2", 10, std::nullopt));   // nobody's, no voice
  lib().line(sys("m1", 20, voice(1), "ben", std::nullopt, "microphone")); // the other channel
  const ParticipantChange changes[] = {{"ben", "system"}};
  const LockEntry entries[] = {{"system", LockMode::Lock}};

  auto swept = sweep_locked_channels(pool(), kMeeting, changes, entries);

  ASSERT_TRUE(swept) << swept.error().message;
  ASSERT_EQ(swept->channel_changes.size(), 1u);
  // After the pin Ben is the only speaker on the system channel, so both lines go to him without a
  // confidence or a rule, even s2, which has no voice. s1 was his already and is still listed,
  // since its kind goes from matched to locked.
  EXPECT_EQ(swept->channel_changes[0].assignments,
            (std::vector<SegmentAssignment>{
                {"s1", "ben", "Ben", AssignmentKind::Locked, std::nullopt, std::nullopt},
                {"s2", "ben", "Ben", AssignmentKind::Locked, std::nullopt, std::nullopt}}));
  EXPECT_TRUE(swept->channel_changes[0].unassignments.empty());
  EXPECT_EQ(lines(), "s1|ben|locked;s2|ben|locked;m1|ben|matched;man|ben|manual");
  EXPECT_EQ(participants(), "ann|mic;ben|system");
  EXPECT_EQ(locks(), "0|1");
}

TEST_F(LockedChannelSweep, AChannelThatLostItsRosterIsUnlockedAndItsLinesRematched) {
  exec("UPDATE meeting SET micLocked = 1, systemLocked = 1");
  lib().line(sys("mic", 0, voice(1), "ben", std::nullopt, "microphone"));
  lib().line(sys("back", 10, voice(0, 0.1f), "ann", "locked")); // still Ann by voice
  lib().line(sys("lost", 20, voice(5), "ann", "locked"));       // nobody's voice

  auto swept = apply_channel_locks(pool(), kMeeting);

  ASSERT_TRUE(swept) << swept.error().message;
  EXPECT_TRUE(swept->lost_roster);
  // One batch per locked channel, microphone first, which is the order in which the flags are
  // read.
  ASSERT_EQ(swept->channel_changes.size(), 2u);
  // Ann is alone at the microphone, so the line becomes hers although the voice is Ben's.
  EXPECT_EQ(swept->channel_changes[0].assignments,
            (std::vector<SegmentAssignment>{
                {"mic", "ann", "Ann", AssignmentKind::Locked, std::nullopt, std::nullopt}}));
  const AssignmentBatch& system = swept->channel_changes[1];
  // Nobody is on the system channel, so its lock is dropped and its lines are matched by voice
  // again. One is close enough to Ann; the other fits no reference and loses its speaker.
  ASSERT_EQ(system.assignments.size(), 1u);
  EXPECT_EQ(system.assignments[0].segment_id, "back");
  EXPECT_EQ(system.assignments[0].kind, AssignmentKind::Matched);
  EXPECT_EQ(system.unassignments, std::vector<std::string>{"lost"});
  EXPECT_EQ(lines(), "mic|ann|locked;back|ann|matched;lost|NULL|NULL;man|ben|manual");
  EXPECT_EQ(locks(), "1|0");
}

TEST_F(LockedChannelSweep, LinesTakenByHandMeanwhileAreLeftOutOfTheBatch) {
  exec("UPDATE meeting SET micLocked = 1");
  lib().line(sys("first", 0, voice(1), "ben", std::nullopt, "microphone"));
  lib().line(sys("raced", 10, voice(1), "ben", std::nullopt, "microphone"));
  // The user places `raced` by hand while the sweep's transaction runs.
  exec("CREATE TRIGGER race AFTER UPDATE OF speakerId ON segment WHEN NEW.id = 'first' BEGIN "
       "UPDATE segment SET manualAssignment = 1, assignmentKind = 'manual' WHERE id = 'raced'; "
       "END");

  // Both lines are planned for Ann before anything is written. Writing `first` fires the trigger,
  // so `raced` is already manual when its turn comes and is skipped. The test relies on `first`
  // being written before `raced`.
  auto swept = apply_channel_locks(pool(), kMeeting);

  ASSERT_TRUE(swept) << swept.error().message;
  ASSERT_EQ(swept->channel_changes.size(), 1u);
  EXPECT_EQ(swept->channel_changes[0].assignments,
            (std::vector<SegmentAssignment>{
                {"first", "ann", "Ann", AssignmentKind::Locked, std::nullopt, std::nullopt}}));
  EXPECT_EQ(rows("SELECT speakerId, assignmentKind FROM segment WHERE id = 'raced'"), "ben|manual");
}

TEST_F(LockedChannelSweep, AnUnknownChannelWritesNothing) {
  lib().line(sys("s1", 0, voice(1), "ben"));
  const std::string before = lines();
  const ParticipantChange changes[] = {{"ben", "system"}};
  // The valid entry comes first, so the failure on "left" has to discard a microphone lock that
  // was already planned, along with Ben's pin.
  const LockEntry entries[] = {{"mic", LockMode::Lock}, {"left", LockMode::Lock}};

  auto swept = sweep_locked_channels(pool(), kMeeting, changes, entries);

  ASSERT_FALSE(swept);
  EXPECT_EQ(swept.error().message, "Invalid channel 'left'");
  EXPECT_EQ(participants(), "ann|mic");
  EXPECT_EQ(lines(), before);
  EXPECT_EQ(locks(), "0|0");
}

TEST_F(LockedChannelSweep, ReSweepReadsTheLocksFirst) {
  // Nothing locked: nothing planned, nothing written.
  lib().line(sys("s1", 0, voice(1), "ann"));
  const std::string before = lines();
  auto none = apply_channel_locks(pool(), kMeeting);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->channel_changes.empty());
  EXPECT_FALSE(none->lost_roster);
  EXPECT_EQ(lines(), before);

  // The microphone flag is read first, which is why the message names mic. A missing meeting is a
  // failure here, not a meeting without locks.
  auto ghost = apply_channel_locks(pool(), "ghost");
  ASSERT_FALSE(ghost);
  EXPECT_EQ(ghost.error().message,
            "Failed to read channel lock (ghost, mic): Query returned no rows");
}

TEST_F(LockedChannelSweep, APinOnALockedChannelReSweepsItWithTheNewRoster) {
  exec("UPDATE meeting SET systemLocked = 1");
  lib().participant("ben", "system");
  // Stored as Ben's, but the voice lies near axis 0, which is Ann's.
  lib().line(sys("s1", 0, voice(0, 0.2f), "ben", "locked"));
  const ParticipantChange changes[] = {{"ann", "system"}};

  auto swept = channel_locks_for_meeting(pool(), kMeeting, changes);

  // Two voices on the call now: each line goes to the nearer of them.
  ASSERT_TRUE(swept) << swept.error().message;
  EXPECT_EQ(swept->previous_channels, (std::vector<PreviousChannel>{{true, "mic"}}));
  // Only the system channel is locked, so there is one batch, although the pin also takes Ann away
  // from the microphone.
  ASSERT_EQ(swept->channel_changes.size(), 1u);
  ASSERT_EQ(swept->channel_changes[0].assignments.size(), 1u);
  EXPECT_EQ(swept->channel_changes[0].assignments[0].speaker_id, "ann");
  EXPECT_EQ(participants(), "ann|system;ben|system");
  EXPECT_EQ(locks(), "0|1");
}

} // namespace
} // namespace vorma::app::speaker::store
