/*
 * Moves transcript lines to a speaker in a fixture library and checks the stored rows, the learnt
 * voice references and the emitted events together. Tests of the command itself go through `move`,
 * so both the commit and its announcements are visible. The Identify tests call
 * `reassign_segment_tx` directly and expect silence, because that half commits without announcing.
 * Line length steers the outcome: 9 s can teach a voice, 3 s cannot.
 */
#include "app/speaker/commands/reassign.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/speaker/testing/participant_fixture.h"

namespace vorma::app::speaker::commands {
namespace {

using testing::rematch::kMeeting;

// "cy" has no voice yet; the meeting's audio is 30 s of tone in one shard,
// so any line of it can teach a voice.
class ReassignCommand : public testing::participants::ParticipantLibrary {
protected:
  // The base library has to be set up before audio and another speaker can be added to it. The 7
  // given to cy comes back as `speakerColor` in the batch event.
  void SetUp() override {
    ParticipantLibrary::SetUp();
    tone_audio(30);
    speaker("cy", 7);
  }

  CommandResult move(std::string_view segment, std::string_view speaker) {
    return call("db_reassign_segment_speaker", Json{{"segmentId", segment}, {"speakerId", speaker}},
                db_reassign_segment_speaker_command);
  }
  // Gives a null Json when no batch went out, so `front()` is not reached on an empty list.
  Json first_batch() const {
    const auto batches = events("speaker:batch_assigned");
    return batches.empty() ? Json() : Json::parse(batches.front());
  }
};

TEST_F(ReassignCommand, ALongLineTeachesItsVoiceAndTheMeetingIsRematched) {
  // s1 runs from 0 to 9 s and s2 from 12 to 20 s, both inside the 30 s of tone and over the 7 s
  // minimum that the short-line test reads back. Neither has a speaker yet, so whatever s2 ends up
  // with comes from the rematch.
  store_line({.id = "s1", .voice = space_.axis("cy"), .start = 0, .seconds = 9});
  store_line({.id = "s2", .voice = space_.voice({{"cy", 2}}), .start = 12, .seconds = 8});

  auto answer = move("s1", "cy");

  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(stored("s1"), "cy|1|manual|NULL");
  // The user did not pick s2, so it gets cy with the manual flag at 0 and the kind `matched`.
  EXPECT_EQ(rows("SELECT speakerId, manualAssignment, assignmentKind FROM segment "
                 "WHERE id = 's2'"),
            "cy|0|matched");
  // The other long line of the voice is learnt too, in the next slot.
  EXPECT_EQ(rows("SELECT speakerId, slot, segmentId FROM voice_reference ORDER BY slot"),
            "cy|0|s1;cy|1|s2");
  // Two lines went to cy, but she is listed in the meeting once.
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_participant WHERE speakerId = 'cy'"), "1");

  const std::vector<std::string> expected_start{"voice_reference:learning_outcome",
                                                "speaker:batch_assigned", "db:invalidated",
                                                "voice_reference:created"};
  const auto emitted = names();
  // Stops the test when fewer than four events came, since `begin() + 4` would run past the end.
  // Events after the fourth are left open.
  ASSERT_GE(emitted.size(), expected_start.size());
  EXPECT_EQ(std::vector<std::string>(emitted.begin(), emitted.begin() + 4), expected_start);

  const Json outcome = Json::parse(events("voice_reference:learning_outcome").front());
  EXPECT_EQ(outcome["voiceRefAction"], "created");
  const Json batch = first_batch();
  ASSERT_EQ(batch["assignments"].size(), 2u);
  const Json& moved = batch["assignments"][0];
  EXPECT_EQ(moved["segmentId"], "s1");
  EXPECT_EQ(moved["assignmentKind"], "manual");
  EXPECT_EQ(moved["manualAssignment"], true);
  EXPECT_EQ(moved["speakerColor"], 7);
  EXPECT_EQ(moved["speakerLabel"], "L-cy");
  EXPECT_TRUE(moved["runnerUp"].is_null());
  EXPECT_EQ(batch["assignments"][1]["segmentId"], "s2");
  EXPECT_EQ(batch["assignments"][1]["manualAssignment"], false);
  EXPECT_EQ(batch["unassignments"], Json::array());
  const auto created = events("voice_reference:created");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(Json::parse(created[0])["slot"], 0);
  EXPECT_EQ(Json::parse(created[0])["automatic"], false);
  EXPECT_EQ(Json::parse(created[1])["slot"], 1);
}

TEST_F(ReassignCommand, AShortLineMovesWithoutAVoiceAndSaysWhy) {
  // 3 s is under the 7 s minimum: the move is still stored and the learning outcome still sent,
  // but no reference is made.
  store_line({.id = "s1", .voice = space_.axis("cy"), .start = 0, .seconds = 3});

  auto answer = move("s1", "cy");

  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(stored("s1"), "cy|1|manual|NULL");
  EXPECT_EQ(rows("SELECT count(*) FROM voice_reference"), "0");
  const Json outcome = Json::parse(events("voice_reference:learning_outcome").front());
  EXPECT_EQ(outcome["voiceRefAction"], "skipped_too_short");
  EXPECT_EQ(outcome["minRequiredSeconds"], 7.0);
  EXPECT_TRUE(events("voice_reference:created").empty());
  EXPECT_EQ(first_batch()["assignments"].size(), 1u);
}

TEST_F(ReassignCommand, AManualMoveOverwritesWhateverTheLineHad) {
  struct Case {
    const char* name;
    bool manual;
    const char* kind;
    const char* rule;
  };
  const Case cases[] = {
      {"locked", false, "locked", nullptr},
      {"matched", false, "matched", "flat"},
      {"manual to another", true, "manual", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "s" + std::to_string(++n);
    // The line is ana's on record, so moving it to bo is a real change in each case. At 3 s it is
    // too short to teach, which keeps one case from influencing the next through a new reference.
    store_line({.id = id,
                .speaker = "ana",
                .voice = space_.axis("bo"),
                .start = 10.0 * n,
                .seconds = 3,
                .manual = c.manual,
                .kind = c.kind,
                .rule = c.rule ? std::optional<std::string>(c.rule) : std::nullopt});
    // Filled in first, so the check below proves that the move clears the runner-up instead of
    // finding columns that were empty to begin with.
    exec("UPDATE segment SET runnerUpSpeakerId = 'cy', runnerUpMargin = 0.1 WHERE id = '" + id +
         "'");
    auto answer = move(id, "bo");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(stored(id), "bo|1|manual|NULL");
    EXPECT_EQ(rows("SELECT runnerUpSpeakerId IS NULL AND runnerUpMargin IS NULL FROM segment "
                   "WHERE id = '" +
                   id + "'"),
              "1");
  }
}

TEST_F(ReassignCommand, NothingHappensWhenThereIsNothingToMove) {
  store_line({.id = "s1", .speaker = "ana", .voice = space_.axis("ana"), .seconds = 9});

  // Picking the speaker a line already has succeeds, but does not turn its `matched` assignment
  // into a manual one.
  auto same = move("s1", "ana");
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_TRUE(same->is_null());
  EXPECT_EQ(stored("s1"), "ana|0|matched|NULL");

  // An unknown id is an error for a manual move, unlike for an Identify row.
  auto missing = move("nope", "ana");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Segment nope not found");
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(ReassignCommand, AStaleIdentifyRowIsDroppedWithoutAnError) {
  store_line({.id = "owned", .speaker = "ana", .voice = space_.axis("ana"), .seconds = 9});

  for (std::string_view id : {"owned", "gone"}) {
    SCOPED_TRACE(id);
    auto outcome = reassign_segment_tx(app_, ReassignOrigin::Identify, id, "cy");
    ASSERT_TRUE(outcome) << outcome.error().message;
    // The Result holds a value, as checked above; the optional inside it must be empty, which
    // tells the caller there is nothing to announce.
    EXPECT_FALSE(*outcome);
  }
  EXPECT_EQ(stored("owned"), "ana|0|matched|NULL");
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(ReassignCommand, AnIdentifiedClipIsMovedByHand) {
  store_line({.id = "free", .voice = space_.axis("cy"), .seconds = 9});

  auto outcome = reassign_segment_tx(app_, ReassignOrigin::Identify, "free", "cy");

  ASSERT_TRUE(outcome) << outcome.error().message;
  // Guards the dereferences below. cy was not in the meeting before, hence `participant_added`.
  ASSERT_TRUE(*outcome);
  EXPECT_EQ((*outcome)->meeting_id, kMeeting);
  EXPECT_TRUE((*outcome)->participant_added);
  EXPECT_EQ(stored("free"), "cy|1|manual|NULL");
  EXPECT_TRUE(shell_.emitted().empty()) << "the caller announces the move";
}

} // namespace
} // namespace vorma::app::speaker::commands
