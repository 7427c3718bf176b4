/*
 * Runs the channel lock sweep against a test database and checks three things each time it
 * matters: the batch returned, the rows stored, and the meeting's two lock flags. The fixture sets
 * up a meeting with two known voices plus two guard lines that a microphone sweep must leave
 * alone. Tests add their own microphone lines, sweep once, and compare rows rendered as text. They
 * cover locking to nobody, one and several speakers, unlocking, a line changed while the
 * transaction runs, a bad channel word and a failed transaction.
 */
#include "app/speaker/voice_refs/channel_lock_sweep.h"

#include <gtest/gtest.h>

#include "app/speaker/testing/reassign_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker {
namespace {

using testing::reassign::kMeeting;
using testing::reassign::Line;
using testing::reassign::ReassignLibrary;
using testing::reassign::voice;

// Ann's voice is axis 0, Ben's axis 1; both have lines in the meeting so the
// working matcher holds them.
class ChannelLockSweep : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    lib().meeting();
    lib().speaker("ann", "Ann");
    lib().speaker("ben", "Ben");
    lib().voice_ref("ann", 0, voice(0));
    lib().voice_ref("ben", 0, voice(1));
    // The other channel and a hand-placed line: never touched.
    lib().line({.id = "sys",
                .source = "system",
                .start = 500,
                .end = 510,
                .speaker = "ben",
                .embedding = voice(0, 0.1f)});
    // Like the line before it, this one is stored under Ben although its voice lies 0.1 from
    // Ann's. A sweep that wrongly scored either guard line, or locked it to Ann, would therefore
    // change its speaker and be caught.
    lib().line({.id = "man",
                .source = "microphone",
                .start = 510,
                .end = 520,
                .speaker = "ben",
                .embedding = voice(0, 0.1f),
                .manual = true,
                .kind = "manual"});
  }
  // Built anew on each call. What one call adds is there for the next because it lives in the
  // database behind the pool.
  ReassignLibrary lib() { return ReassignLibrary(pool()); }

  // Rows come back joined by semicolons and columns by bars, with NULL spelled out. Sorting by
  // start time puts `man` (510) after the tests' own lines, and rounding to four places keeps
  // float noise out of the text comparison.
  std::string mic_lines() {
    return rows("SELECT id, speakerId, assignmentKind, matchRule, round(confidence, 4) "
                "FROM segment WHERE source = 'microphone' ORDER BY startTime");
  }
  std::string untouched() {
    return rows("SELECT id, speakerId, assignmentKind FROM segment WHERE id IN ('sys', 'man') "
                "ORDER BY id");
  }
  std::string locks() { return rows("SELECT micLocked, systemLocked FROM meeting"); }
};

// A line ends 9 after its start and the tests space starts 10 apart, so lines do not overlap (0 to
// 9, 10 to 19) and their order in mic_lines() is the order of insertion.
Line mic(const char* id, double start, std::optional<std::vector<float>> embedding,
         std::optional<std::string> speaker = std::nullopt,
         std::optional<std::string> kind = std::nullopt,
         std::optional<double> confidence = std::nullopt) {
  return {.id = id,
          .source = "microphone",
          .start = start,
          .end = start + 9,
          .speaker = std::move(speaker),
          .embedding = std::move(embedding),
          .kind = std::move(kind),
          .confidence = confidence};
}

TEST_F(ChannelLockSweep, LockingToOneSpeakerLocksEveryLineNotAlreadyLocked) {
  // The channel word is "mic" while the lines are stored with source "microphone"; the sweep has
  // to map one to the other.
  lib().participant("ann", "mic");
  lib().line(mic("m1", 0, voice(1)));                        // Ben's voice, nobody's line
  lib().line(mic("m2", 10, voice(0), "ann", "locked"));      // already as planned
  lib().line(mic("m3", 20, std::nullopt, "ben"));            // no voice at all
  lib().line(mic("m4", 30, voice(0), "ann", "locked", 0.5)); // locked, but with a confidence
  const std::string before = untouched();
  vorma::testing::LogCapture logs;

  auto swept = channel_lock_sweep(pool(), kMeeting, "mic", true);

  ASSERT_TRUE(swept) << swept.error().message;
  // m2 is missing because nothing about it would change. m1 goes to Ann despite Ben's voice, since
  // a roster of one is locked without scoring.
  EXPECT_EQ(swept->assignments,
            (std::vector<SegmentAssignment>{
                {"m1", "ann", "Ann", AssignmentKind::Locked, std::nullopt, std::nullopt},
                {"m3", "ann", "Ann", AssignmentKind::Locked, std::nullopt, std::nullopt},
                {"m4", "ann", "Ann", AssignmentKind::Locked, std::nullopt, std::nullopt}}));
  EXPECT_TRUE(swept->unassignments.empty());
  EXPECT_EQ(mic_lines(),
            "m1|ann|locked|NULL|NULL;m2|ann|locked|NULL|NULL;"
            "m3|ann|locked|NULL|NULL;m4|ann|locked|NULL|NULL;man|ben|manual|NULL|NULL");
  EXPECT_EQ(untouched(), before);
  // Microphone flag first, system flag second: locking one channel leaves the other's flag alone.
  EXPECT_EQ(locks(), "1|0");
  EXPECT_TRUE(logs.contains("channel-lock sweep: meeting=" + std::string(kMeeting) +
                            " channel=mic locked=true — reassigned=3, unassigned=0"));
}

// No participant is added, so the roster read finds nobody on the channel and the sweep returns
// before its transaction. The caller sees success with an empty batch, and the flag stays off.
TEST_F(ChannelLockSweep, LockingWithAnEmptyRosterChangesNothing) {
  lib().line(mic("m1", 0, voice(1)));
  const std::string before = mic_lines();

  auto swept = channel_lock_sweep(pool(), kMeeting, "mic", true);

  ASSERT_TRUE(swept) << swept.error().message;
  EXPECT_TRUE(swept->empty());
  EXPECT_EQ(mic_lines(), before);
  EXPECT_EQ(locks(), "0|0");
}

TEST_F(ChannelLockSweep, LockingToSeveralSpeakersTakesTheNearestWhateverTheDistance) {
  lib().participant("ann", "mic");
  lib().participant("ben", "mic");
  // The distances and confidences used in these tests (0.1 gives 0.75, 0.2 gives 0.5, 0.9 gives 0)
  // fit 1 - d / 0.4, floored at 0. At 0.9 this line would fail a strict match, yet the lock still
  // takes Ann.
  lib().line(mic("far", 0, voice(0, 0.9f)));          // Ann at 0.9: confidence 0
  lib().line(mic("near", 10, voice(1, 0.2f), "ann")); // Ben at 0.2: confidence 0.5
  // The sweep computes 0.5 again, within its tolerance of the stored value, so this line is not
  // among the two assignments.
  lib().line(mic("same", 20, voice(1, 0.2f), "ben", "locked", 0.5));
  lib().line(mic("mute", 30, std::nullopt, "ann")); // loses its speaker
  lib().line(mic("none", 40, std::nullopt));        // left alone

  auto swept = channel_lock_sweep(pool(), kMeeting, "mic", true);

  ASSERT_TRUE(swept) << swept.error().message;
  ASSERT_EQ(swept->assignments.size(), 2u);
  EXPECT_EQ(swept->assignments[0].segment_id, "far");
  EXPECT_EQ(swept->assignments[0].speaker_id, "ann");
  EXPECT_EQ(swept->assignments[0].kind, AssignmentKind::Locked);
  // The fallback of -1 makes a missing confidence fail here instead of passing for a zero.
  EXPECT_NEAR(swept->assignments[0].confidence.value_or(-1), 0.0, 1e-6);
  EXPECT_EQ(swept->assignments[1].segment_id, "near");
  EXPECT_EQ(swept->assignments[1].speaker_id, "ben");
  EXPECT_EQ(swept->assignments[1].speaker_label, "Ben");
  EXPECT_NEAR(swept->assignments[1].confidence.value_or(-1), 0.5, 1e-5);
  // `none` is not reported: it had no speaker to lose.
  EXPECT_EQ(swept->unassignments, std::vector<std::string>{"mute"});
  EXPECT_EQ(mic_lines(), "far|ann|locked|NULL|0.0;near|ben|locked|NULL|0.5;"
                         "same|ben|locked|NULL|0.5;mute|NULL|NULL|NULL|NULL;"
                         "none|NULL|NULL|NULL|NULL;man|ben|manual|NULL|NULL");
  EXPECT_EQ(locks(), "1|0");
}

TEST_F(ChannelLockSweep, UnlockingHandsTheLinesBackToStrictVoiceMatching) {
  // Set directly, so that the final "0|0" proves the sweep cleared the flag.
  exec("UPDATE meeting SET micLocked = 1");
  lib().line(mic("back", 0, voice(0, 0.2f), "ann", "locked")); // same voice: now a match
  // A third axis, at distance 1 from both known voices.
  lib().line(mic("lost", 10, voice(5), "ann", "locked"));      // nobody within 0.40
  lib().line(mic("kept", 20, voice(1, 0.1f), "ben", "matched", 0.75));
  lib().line(mic("moved", 30, voice(1, 0.1f), "ann", "locked"));
  // 0.45 from Ann is beyond the 0.40 limit. The line had no speaker, so it stays as it is and is
  // not reported as unassigned either.
  lib().line(mic("margin", 40, voice(0, 0.45f)));             // strict: no margin wins
  lib().line(mic("mute", 50, std::nullopt, "ben", "locked")); // no voice to score: kept
  const std::string before = untouched();

  auto swept = channel_lock_sweep(pool(), kMeeting, "mic", false);

  ASSERT_TRUE(swept) << swept.error().message;
  ASSERT_EQ(swept->assignments.size(), 2u);
  const SegmentAssignment& back = swept->assignments[0];
  EXPECT_EQ(back.segment_id, "back");
  EXPECT_EQ(back.speaker_id, "ann");
  EXPECT_EQ(back.kind, AssignmentKind::Matched);
  EXPECT_EQ(back.rule, MatchRule::Flat);
  EXPECT_NEAR(back.confidence.value_or(-1), 0.5, 1e-5);
  EXPECT_EQ(swept->assignments[1].segment_id, "moved");
  EXPECT_EQ(swept->assignments[1].speaker_id, "ben");
  EXPECT_EQ(swept->unassignments, std::vector<std::string>{"lost"});
  // `kept` still has a NULL rule, which shows it was not rewritten: a new match would have stored
  // "flat", as it did for `moved` at the same distance. `mute` keeps even its "locked" kind
  // although the channel is now unlocked.
  EXPECT_EQ(mic_lines(), "back|ann|matched|flat|0.5;lost|NULL|NULL|NULL|NULL;"
                         "kept|ben|matched|NULL|0.75;moved|ben|matched|flat|0.75;"
                         "margin|NULL|NULL|NULL|NULL;mute|ben|locked|NULL|NULL;"
                         "man|ben|manual|NULL|NULL");
  EXPECT_EQ(untouched(), before);
  EXPECT_EQ(locks(), "0|0");
}

TEST_F(ChannelLockSweep, LinesChangedMeanwhileLeaveTheResult) {
  exec("UPDATE meeting SET micLocked = 1");
  // Neither voice is known, so the plan holds an unassignment for both lines, with `first` ahead
  // of `raced` by start time.
  lib().line(mic("first", 0, voice(5), "ann", "locked"));
  lib().line(mic("raced", 10, voice(5), "ben", "locked"));
  // The user places `raced` by hand while the sweep's transaction runs.
  exec("CREATE TRIGGER race AFTER UPDATE OF speakerId ON segment WHEN NEW.id = 'first' BEGIN "
       "UPDATE segment SET manualAssignment = 1, assignmentKind = 'manual' WHERE id = 'raced'; "
       "END");

  auto swept = channel_lock_sweep(pool(), kMeeting, "mic", false);

  ASSERT_TRUE(swept) << swept.error().message;
  // The trigger fires once `first` is written, when `raced` is already in the plan. The store must
  // then pass over the line that has become manual and drop it from the batch, or the caller would
  // announce a change that never happened.
  EXPECT_EQ(swept->unassignments, std::vector<std::string>{"first"});
  EXPECT_EQ(rows("SELECT speakerId, assignmentKind FROM segment WHERE id = 'raced'"), "ben|manual");
}

TEST_F(ChannelLockSweep, AnUnknownChannelFailsBeforeReadingAnything) {
  // The meeting does not exist either, so getting the channel's message shows that the word is
  // checked first.
  auto swept = channel_lock_sweep(pool(), "no-such-meeting", "left", true);

  ASSERT_FALSE(swept);
  EXPECT_EQ(swept.error().message, "Invalid channel 'left'");
}

TEST_F(ChannelLockSweep, AFailedTransactionStoresNothing) {
  lib().participant("ann", "mic");
  lib().line(mic("m1", 0, voice(1)));
  // Makes the write of the flag fail rather than that of a line. Whichever of the two is written
  // first, m1 must end without a speaker, because both belong to one transaction.
  exec("CREATE TRIGGER refuse BEFORE UPDATE OF micLocked ON meeting BEGIN "
       "SELECT RAISE(ABORT, 'locks are read-only'); END");

  auto swept = channel_lock_sweep(pool(), kMeeting, "mic", true);

  ASSERT_FALSE(swept);
  // Searched for, not compared whole, so text around the database's message does not matter.
  EXPECT_NE(swept.error().message.find("locks are read-only"), std::string::npos);
  EXPECT_EQ(rows("SELECT speakerId FROM segment WHERE id = 'm1'"), "NULL");
}

} // namespace
} // namespace vorma::app::speaker
