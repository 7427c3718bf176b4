/*
 * Checks that unassigning clears the right lines and nothing else, for a single line and for a
 * speaker across one meeting. The fixture feeds one database to both functions and adds helpers
 * that fill a line's attribution and print it back as text. The bulk tests follow the change
 * outward, from lines to participants, removal marks and channel locks, and then to the matchers
 * and live roster held in memory. A trigger makes one bulk call fail halfway, to show that neither
 * the database nor the memory moves.
 */
#include "app/speaker/store/unassign.h"

#include <gtest/gtest.h>

#include "app/frame/state.h"
#include "app/speaker/matcher.h"
#include "app/speaker/testing/core_fixture.h"
#include "app/speaker/testing/store_fixture.h"

namespace vorma::app::speaker::store {
namespace {

// A roster entry of the given kind (no evidence).
RosterEntry roster_entry(std::string speaker_id, RosterKind kind = RosterKind::Asserted) {
  RosterEntry entry;
  entry.speaker_id = std::move(speaker_id);
  entry.kind = kind;
  return entry;
}

using testing::core::cached;
using testing::core::fill;

// The attribution columns of a line that has no speaker.
constexpr std::string_view kUnassigned = "NULL|0|NULL|NULL|NULL|NULL|NULL";

class Unassigning : public testing::store::StoreLibraryTest {
protected:
  void SetUp() override {
    StoreLibraryTest::SetUp();
    // The bulk function finds its database through AppState while the single-line one is handed
    // the pool, so both must point at the same library.
    state_.db = pool_;
    meeting("m");
    meeting("m2");
    speaker("ann", "Ann");
    speaker("bob", "Bob");
  }

  // A line with every attribution column set; `manual` marks it chosen by hand.
  void attributed_line(std::string_view id, std::string_view meeting_id,
                       std::string_view speaker_id, bool manual,
                       std::string_view source = "system") {
    line(id, meeting_id, speaker_id, source, 0, 5);
    // The quotes around flat travel in the argument because the same slot must also take a bare
    // NULL for manual lines; a quoted 'NULL' would be stored as text.
    exec(fmt::format("UPDATE segment SET manualAssignment = {0}, assignmentKind = '{1}', "
                     "matchRule = {2}, confidence = 0.7, runnerUpSpeakerId = 'bob', "
                     "runnerUpMargin = 0.1 WHERE id = '{3}'",
                     int(manual), manual ? "manual" : "matched", manual ? "NULL" : "'flat'", id));
  }

  std::string attribution(std::string_view id) {
    return rows(fmt::format("SELECT speakerId, manualAssignment, assignmentKind, matchRule, "
                            "confidence, runnerUpSpeakerId, runnerUpMargin FROM segment "
                            "WHERE id = '{}'",
                            id));
  }

  // The rows a bulk unassign may change, to show that a failed one changed none.
  std::string library() {
    // Joins four tables into one string, with entries such as auto:ann for a line, m:ann for a
    // participant and removed:m:ann for a mark. A line without a speaker needs the coalesce:
    // joining text with NULL gives NULL, which group_concat skips, and the line would vanish from
    // the comparison.
    return rows("SELECT group_concat(r, ';') FROM ("
                "SELECT id || ':' || coalesce(speakerId, '-') AS r FROM segment "
                "UNION ALL SELECT meetingId || ':' || speakerId FROM meeting_participant "
                "UNION ALL SELECT 'removed:' || meetingId || ':' || speakerId "
                "FROM meeting_removed_speaker "
                "UNION ALL SELECT id || ':' || micLocked || systemLocked FROM meeting)");
  }

  AppState state_;
};

TEST_F(Unassigning, OneLineLosesEveryAttributionColumnManualOrNot) {
  attributed_line("hand", "m", "ann", true);
  attributed_line("auto", "m", "ann", false);
  attributed_line("other", "m", "ann", true);
  for (const char* id : {"hand", "auto"}) {
    auto done = unassign_segment_speaker(pool(), id);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(attribution(id), kUnassigned) << id;
  }
  EXPECT_EQ(attribution("other"), "ann|1|manual|NULL|0.7|bob|0.1");

  // A line that is gone changes nothing and is no error.
  EXPECT_TRUE(unassign_segment_speaker(pool(), "gone"));
}

TEST_F(Unassigning, BulkClearsTheSpeakerFromOneMeetingAndMarksItRemoved) {
  attributed_line("hand", "m", "ann", true);
  attributed_line("auto", "m", "ann", false);
  attributed_line("bobs", "m", "bob", false);
  attributed_line("elsewhere", "m2", "ann", true);
  participant("m", "ann", "system");
  participant("m", "bob", "system");
  participant("m2", "ann");

  auto outcome = bulk_unassign_speaker_segments(state_, "ann", "m", false);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_FALSE(outcome->lock_released);
  EXPECT_FALSE(outcome->live_roster);
  EXPECT_EQ(attribution("hand"), kUnassigned);
  EXPECT_EQ(attribution("auto"), kUnassigned);
  EXPECT_EQ(attribution("bobs"), "bob|0|matched|flat|0.7|bob|0.1");
  // The same speaker in another meeting keeps even its manual line, and its participant row below.
  EXPECT_EQ(attribution("elsewhere"), "ann|1|manual|NULL|0.7|bob|0.1");
  EXPECT_EQ(rows("SELECT meetingId, speakerId FROM meeting_participant "
                 "ORDER BY meetingId, speakerId"),
            "m|bob;m2|ann");
  // The comparison yields 1 when a time was stored, which avoids pinning the clock's value.
  EXPECT_EQ(rows("SELECT meetingId, speakerId, removedAt > 1000000 FROM meeting_removed_speaker"),
            "m|ann|1");
}

TEST_F(Unassigning, BulkWithoutLinesStillRemovesTheParticipant) {
  participant("m", "ann");
  // The line update matches nothing here, which is no error, so the later steps still run.
  auto outcome = bulk_unassign_speaker_segments(state_, "ann", "m", false);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_participant"), "0");
  EXPECT_EQ(rows("SELECT meetingId || '|' || speakerId FROM meeting_removed_speaker"), "m|ann");
}

TEST_F(Unassigning, BulkReleasesOnlyALockWhoseChannelLostItsLastSpeaker) {
  const struct {
    const char* name;
    bool bob_on_system; // a second speaker stays on the locked channel
    std::string locks_after;
    bool released;
  } cases[] = {
      {"last speaker of the channel", false, "1|0", true},
      {"another speaker stays", true, "1|1", false},
  };
  for (const auto& c : cases) {
    // Each case starts from both channels locked and no participants, since the previous call
    // changed the rows.
    exec("DELETE FROM meeting_participant; DELETE FROM meeting_removed_speaker; "
         "UPDATE meeting SET micLocked = 1, systemLocked = 1 WHERE id = 'm'");
    // The user stays on the mic, so that lock holds in both cases. With ann gone the system
    // channel is empty in the first case, giving 1|0 and a release; in the second bob remains,
    // giving 1|1 and none.
    participant("m", kUser, "mic");
    participant("m", "ann", "system");
    if (c.bob_on_system) participant("m", "bob", "system");

    auto outcome = bulk_unassign_speaker_segments(state_, "ann", "m", false);
    ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().message;
    EXPECT_EQ(outcome->lock_released, c.released) << c.name;
    EXPECT_EQ(rows("SELECT micLocked, systemLocked FROM meeting WHERE id = 'm'"), c.locks_after)
        << c.name;
  }
}

TEST_F(Unassigning, AFailedBulkUnassignChangesNothing) {
  attributed_line("auto", "m", "ann", false);
  participant("m", "ann", "system");
  exec("UPDATE meeting SET systemLocked = 1 WHERE id = 'm'");
  // The last step before the commit refuses: the earlier ones must not stay.
  exec("CREATE TRIGGER refuse_mark BEFORE INSERT ON meeting_removed_speaker "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::string before = library();
  fill(*state_.active_matcher, {cached("ann", "Ann", {std::vector<float>{1.0f}})});

  // The call is made as live so that the eviction code would run if the failure didn't return
  // first. The line and participant changes have already been made inside the transaction when the
  // trigger refuses the mark, so an unchanged library shows that they were rolled back.
  auto outcome = bulk_unassign_speaker_segments(state_, "ann", "m", true);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "Failed to mark speaker removed (m, ann): refused");
  EXPECT_EQ(library(), before);
  EXPECT_EQ(state_.active_matcher->snapshot().size(), 1u);
}

TEST_F(Unassigning, OnlyTheLiveMeetingTouchesTheMatchersAndTheRoster) {
  for (bool live : {false, true}) {
    // The previous pass marked ann as removed and deleted her participant row, so both are reset
    // before the next one.
    exec("DELETE FROM meeting_removed_speaker");
    participant("m", "ann");
    for (auto* matcher : {state_.active_matcher.get(), state_.candidate_matcher.get()})
      fill(*matcher, {cached("ann", "Ann", {std::vector<float>{1.0f}}),
                      cached("bob", "Bob", {std::vector<float>{0.0f, 1.0f}})});
    {
      // The inner block drops the roster lock before the bulk call, which works on the same roster
      // when the meeting is live.
      auto roster = state_.live_roster->lock();
      roster->meeting_id = "m";
      roster->entries["ann"] = roster_entry("ann", RosterKind::Maybe);
    }

    auto outcome = bulk_unassign_speaker_segments(state_, "ann", "m", live);
    ASSERT_TRUE(outcome) << outcome.error().message;
    // The matchers are filled with ann and bob in both passes: the live pass evicts ann and leaves
    // 1, the other leaves 2.
    const std::size_t left = live ? 1 : 2;
    EXPECT_EQ(state_.active_matcher->snapshot().size(), left) << live;
    EXPECT_EQ(state_.candidate_matcher->snapshot().size(), left) << live;
    EXPECT_EQ(state_.live_roster->lock()->entries.contains("ann"), !live) << live;
    if (live) {
      EXPECT_EQ(state_.active_matcher->snapshot()[0].speaker_id, "bob");
      EXPECT_EQ(outcome->live_roster, (LiveRosterRemoval{"m", true}));
    } else {
      EXPECT_FALSE(outcome->live_roster);
    }
  }
}

} // namespace
} // namespace vorma::app::speaker::store
