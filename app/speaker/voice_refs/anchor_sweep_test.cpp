/*
 * Runs the anchor pass on a small library and checks the stored rows, the log and the emitted
 * events together. The fixture holds two speakers with known colours, and voices are built at
 * chosen distances from Ann's anchor. The tests cover what is filled, what blocks a fill, a
 * failing read, and the batch emitter called directly.
 */
#include "app/speaker/voice_refs/anchor_sweep.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/speaker/testing/rematch_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker {
namespace {

using testing::rematch::kMeeting;

class AnchorPass : public testing::rematch::RematchLibrary {
protected:
  // The second argument is the speaker's colour, which the event payloads must carry later: 5 for
  // Ann and 7 for Bob.
  void SetUp() override {
    RematchLibrary::SetUp();
    speaker("ann", 5);
    speaker("bob", 7);
  }
  // Ann's manual line: a strong anchor on the system channel.
  void anns_anchor(std::string source = "system") {
    store_line({.id = "a1",
                .speaker = "ann",
                .voice = space_.axis("a1v"),
                .source = source,
                .manual = true});
  }
  // A line without a speaker whose voice is 3/16 from Ann's anchor.
  void near_ann(std::string id, double start) {
    // The voice is built from the anchor's axis name, so it is meant to be used with the line
    // stored by anns_anchor.
    store_line({.id = id, .voice = space_.voice({{"a1v", 3}}), .start = start});
  }
};

TEST_F(AnchorPass, FillsOnlyUnassignedLinesAndAnnouncesThem) {
  anns_anchor();
  near_ann("s1", 20);
  // The next three lines all sound like Ann, so voice distance is not what keeps them from being
  // filled: s2 already has a speaker, s3 is redacted, and s4 gets one while the pass is writing.
  store_line({.id = "s2", .speaker = "bob", .voice = space_.voice({{"a1v", 3}}), .start = 30});
  store_line({.id = "s3", .voice = space_.voice({{"a1v", 3}}), .start = 40, .redacted = true});
  near_ann("s4", 50);
  // Simulates a change made elsewhere in the middle of the write: storing s1 gives s4 to Bob. By
  // then the pass has already chosen s4 for Ann, so the fill-only-unassigned rule has to catch it.
  on_write("s1", "UPDATE segment SET speakerId = 'bob' WHERE id = 's4'");
  // This line has no voice at all, so there is nothing to compare with the anchor.
  store_line({.id = "s5", .start = 60});

  vorma::testing::LogCapture logs;
  anchor_pass(app_, kMeeting);

  EXPECT_EQ(stored("s1"), "ann|0|matched|anchor");
  EXPECT_EQ(stored("s2"), "bob|0|matched|NULL");
  EXPECT_EQ(stored("s3"), "NULL|0|NULL|NULL");
  // Bob stays and no match rule is recorded, which shows that the pass did not touch the row after
  // the concurrent change.
  EXPECT_EQ(stored("s4"), "bob|0|NULL|NULL");
  EXPECT_EQ(stored("s5"), "NULL|0|NULL|NULL");
  // Two fills were decided, s1 and s4, but one was skipped; the log must count what was stored.
  EXPECT_TRUE(
      logs.contains(fmt::format("anchor pass: meeting={} — filled 1 segment(s)", kMeeting)));

  const auto announced = events("speaker:batch_assigned");
  ASSERT_EQ(announced.size(), 1u);
  // The expected text is built in key order and compared as a string, so the order of the keys is
  // part of the check.
  OrderedJson expected;
  expected["assignments"] = OrderedJson::array({assignment_payload(
      {"s1", "ann", "L-ann", AssignmentKind::Matched, std::nullopt, MatchRule::Anchor}, 5)});
  expected["unassignments"] = OrderedJson::array();
  EXPECT_EQ(announced[0], expected.dump());
  // The raw field names are checked too, because the comparison above uses the same payload helper
  // on its expected side and could not notice a renamed field.
  const auto payload = Json::parse(announced[0]);
  EXPECT_EQ(payload["assignments"][0]["segmentId"], "s1");
  EXPECT_EQ(payload["assignments"][0]["speakerColor"], 5);
  EXPECT_EQ(events("db:invalidated"),
            std::vector<std::string>{R"({"domains":["meetings","speakers","transcript"]})"});
}

TEST_F(AnchorPass, WithoutAStrongNamedAnchorNothingIsWrittenOrAnnounced) {
  // A margin match is no anchor, and the microphone's anchors do not serve the system channel.
  store_line({.id = "a0", .speaker = "bob", .voice = space_.axis("a1v"), .rule = "margin"});
  anns_anchor("microphone");
  near_ann("s1", 20);
  vorma::testing::LogCapture logs;
  anchor_pass(app_, kMeeting);
  EXPECT_EQ(stored("s1"), "NULL|0|NULL|NULL");
  EXPECT_TRUE(shell_.emitted().empty());
  // The pass returns before its summary line when there is nothing to fill.
  EXPECT_FALSE(logs.contains("anchor pass:"));
}

// The anchor and the near line are the same as in a successful fill; the lock on the system
// channel is the only difference.
TEST_F(AnchorPass, LockedChannelIsNotFilled) {
  anns_anchor();
  near_ann("s1", 20);
  lock_channel("systemLocked");
  anchor_pass(app_, kMeeting);
  EXPECT_EQ(stored("s1"), "NULL|0|NULL|NULL");
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(AnchorPass, FailedReadIsLoggedAndEndsThePass) {
  // Renaming the table makes the segment read fail while the rest of the library stays intact.
  exec("ALTER TABLE segment RENAME TO segment_moved");
  vorma::testing::LogCapture logs;
  anchor_pass(app_, kMeeting);
  EXPECT_TRUE(logs.contains(fmt::format("anchor pass failed for meeting {}: ", kMeeting)));
  EXPECT_TRUE(logs.contains("no such table: segment"));
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(AnchorPass, BatchAnnouncementCarriesStoredColoursInOrder) {
  // An empty batch must stay silent, including the invalidation.
  emit_batch_assigned(app_, pool(), AssignmentBatch{});
  EXPECT_TRUE(shell_.emitted().empty());

  // Bob appears twice with Ann between, so the payload shows that the batch order is kept and
  // entries are not grouped by speaker. The second entry has no label, which must not stop its
  // colour from being found.
  const AssignmentBatch batch{
      {{"s1", "bob", "L-bob", AssignmentKind::Matched, std::nullopt, MatchRule::Flat},
       {"s2", "ann", std::nullopt, AssignmentKind::Matched, std::nullopt, MatchRule::Margin},
       {"s3", "bob", "L-bob", AssignmentKind::Matched, std::nullopt, MatchRule::Anchor}},
      {"s4", "s5"}};
  emit_batch_assigned(app_, pool(), batch);
  const auto announced = events("speaker:batch_assigned");
  ASSERT_EQ(announced.size(), 1u);
  OrderedJson expected;
  expected["assignments"] = OrderedJson::array({assignment_payload(batch.assignments[0], 7),
                                                assignment_payload(batch.assignments[1], 5),
                                                assignment_payload(batch.assignments[2], 7)});
  expected["unassignments"] = OrderedJson::array({"s4", "s5"});
  EXPECT_EQ(announced[0], expected.dump());
  // Three assignments and two unassignments still cause one invalidation, since it belongs to the
  // batch and not to its lines.
  EXPECT_EQ(events("db:invalidated").size(), 1u);
}

} // namespace
} // namespace vorma::app::speaker
