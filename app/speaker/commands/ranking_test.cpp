/*
 * Runs both commands against the fixture's library and compares their whole JSON text. The cases
 * cover the ranking order, the conditions for seeding a reference, the cascade counts and the
 * errors for a missing line or argument. The longest test takes a preview, checks that the
 * library, the matchers and the emitted events are unchanged, and then commits the same move to
 * compare the counts.
 */
#include "app/speaker/commands/ranking.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/database/connection.h"
#include "app/speaker/testing/rematch_fixture.h"
#include "app/speaker/voice_refs/plan.h"

namespace vorma::app::speaker::commands {
namespace {

using testing::rematch::blob;
using testing::rematch::kMeeting;
using testing::rematch::StoredLine;

// "ana", "bo" and "cy" in one ended meeting; voices from the fixture's
// space, so every distance below is exact.
class SpeakerPicker : public testing::rematch::RematchLibrary {
protected:
  void SetUp() override {
    RematchLibrary::SetUp();
    speaker("ana", 4);
    speaker("bo", 6);
    speaker("cy", 8);
  }

  // Inserts the row directly, without the planner, so a test can give a speaker as many references
  // as it needs. A failed ASSERT leaves only this helper; the test itself runs on.
  void reference(std::string_view speaker, int slot, const std::vector<float>& voice) {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer) << writer.error().message;
    auto ran = database::run_statement(
        writer->connection(),
        "INSERT INTO voice_reference (speakerId, slot, embedding, duration, createdAt) "
        "VALUES (?1, ?2, ?3, 8, 1)",
        speaker, slot, blob(voice));
    ASSERT_TRUE(ran) << ran.error().message;
  }
  void removed(std::string_view speaker) {
    exec(fmt::format("INSERT INTO meeting_removed_speaker (meetingId, speakerId, removedAt) "
                     "VALUES ('{}', '{}', 1)",
                     kMeeting, speaker));
  }

  CommandResult rank(std::string_view segment) {
    return call("db_rank_speakers_for_segment", Json{{"segmentId", segment}},
                db_rank_speakers_for_segment_command);
  }
  CommandResult preview(std::string_view segment, std::string_view target) {
    return call("db_preview_segment_reassignment",
                Json{{"segmentId", segment}, {"speakerId", target}},
                db_preview_segment_reassignment_command);
  }

  // What a preview must leave alone.
  std::string library() {
    // Fixed ordering makes two snapshots comparable as text, and a line without a speaker shows as
    // '-'.
    return rows("SELECT id, coalesce(speakerId, '-'), manualAssignment FROM segment ORDER BY id") +
           " / " + rows("SELECT speakerId, slot FROM voice_reference ORDER BY 1, 2") + " / " +
           rows("SELECT count(*) FROM meeting_participant");
  }
};

TEST_F(SpeakerPicker, EveryVoiceRanksByDistanceWithTheRemovedListedApart) {
  for (const char* id : {"ana", "bo", "cy"})
    reference(id, 0, space_.axis(id));
  // The numbers act as sixteenths of distance: 6 gives 0.375 for "bo" and 8 gives 0.5 for "ana".
  // "cy" has no part in this voice and comes out at 1.0.
  store_line({.id = "g", .voice = space_.voice({{"bo", 6}, {"ana", 8}})});
  // Removed in the order "cy", "ana" with equal times, yet expected as "ana", "cy": the result
  // does not follow insertion order.
  removed("cy");
  removed("ana");

  auto ranking = rank("g");
  ASSERT_TRUE(ranking) << ranking.error().message;
  // Removed speakers keep their place in the ranking and are named a second time in
  // removedSpeakerIds.
  EXPECT_EQ(
      ranking->dump(),
      R"({"speakers":[{"speakerId":"bo","distance":0.375},{"speakerId":"ana","distance":0.5},)"
      R"({"speakerId":"cy","distance":1.0}],"basis":"ranked","removedSpeakerIds":["ana","cy"]})");
  EXPECT_TRUE(shell_.emitted().empty());

  auto gone = rank("gone");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "Segment gone not found");
}

TEST_F(SpeakerPicker, APreviewSeedsOnlyFromALongVoicedLineIntoAFreeSlot) {
  // The cases sit on both sides of each limit: 6.99 against 7.0 seconds, and two against three
  // references. The line without embedding lasts 10 seconds, so its length cannot be what stops
  // it. Distance and seeding are independent: the short line still reports 0.125, while a target
  // without references seeds and reports null.
  const struct {
    const char* name;
    double seconds;
    bool voiced;
    int target_refs;
    bool seeds;
    const char* distance;
  } cases[] = {
      {"a line of 6.99 s", 6.99, true, 2, false, "0.125"},
      {"a line of 7.0 s", 7.0, true, 2, true, "0.125"},
      {"a target with three references", 7.0, true, 3, false, "0.125"},
      {"a line without embedding", 10.0, false, 2, false, "null"},
      {"a target without references", 7.0, true, 0, true, "null"},
  };
  for (const auto& c : cases) {
    // All cases share one library, so the last case's line and references have to go, or its slots
    // would count towards the next target.
    exec("DELETE FROM segment; DELETE FROM voice_reference");
    for (int slot = 0; slot < c.target_refs; ++slot)
      reference("ana", slot, space_.axis("ana"));
    std::optional<std::vector<float>> voice;
    if (c.voiced) voice = space_.voice({{"ana", 2}});
    store_line({.id = "p", .voice = voice, .seconds = c.seconds});

    auto previewed = preview("p", "ana");
    ASSERT_TRUE(previewed) << c.name << ": " << previewed.error().message;
    // The distance is kept as text so that null can be written without quotes; doubled braces are
    // literal ones in fmt.
    EXPECT_EQ(previewed->dump(), fmt::format(R"({{"willSeedVoiceRef":{},"cascadeReassignCount":0,)"
                                             R"("cascadeToTargetCount":0,"cascadeUnassignCount":0,)"
                                             R"("targetDistance":{}}})",
                                             c.seeds, c.distance))
        << c.name;
  }
}

TEST_F(SpeakerPicker, APreviewCountsWhatTheCommittedMoveWouldChangeAndStoresNothing) {
  reference("bo", 0, space_.axis("bo"));
  // Given to "cy", who has no voice yet, the line lends him its own (on the
  // other channel, so only as a reference, not as an anchor of the lines below).
  store_line({.id = "p", .voice = space_.axis("cy"), .source = "microphone"});
  // q1 and q2 have no speaker and lie 2/16 and 3/16 from the voice that "cy" is lent, so both
  // should go to the target. w lies near the stored reference of "bo" and moves there, which makes
  // the reassign count 3 but the target count 2.
  store_line({.id = "q1", .voice = space_.voice({{"cy", 2}}), .start = 20});
  store_line({.id = "q2", .voice = space_.voice({{"cy", 3}}), .start = 40});
  store_line({.id = "w", .voice = space_.voice({{"bo", 2}}), .start = 60});
  // u and m are equally far from "bo", at 12/16. Only u may lose its speaker, because m was
  // assigned by hand; hence one unassignment.
  store_line({.id = "u",
              .speaker = "bo",
              .voice = space_.voice({{"bo", 12}}),
              .start = 80,
              .rule = "flat"});
  store_line({.id = "m",
              .speaker = "bo",
              .voice = space_.voice({{"bo", 12}}),
              .start = 100,
              .manual = true});
  // The live matcher gets a voice that has no stored reference. A preview that loaded the
  // meeting's speakers into it would change its size of 1.
  testing::rematch::fill_bank(*state_->active_matcher, {{"ana", space_.axis("ana")}});
  const std::string before = library();

  auto previewed = preview("p", "cy");
  ASSERT_TRUE(previewed) << previewed.error().message;
  // The distance is null although the line seeds, since the lent voice is not measured against
  // itself.
  EXPECT_EQ(previewed->dump(), R"({"willSeedVoiceRef":true,"cascadeReassignCount":3,)"
                               R"("cascadeToTargetCount":2,"cascadeUnassignCount":1,)"
                               R"("targetDistance":null})");
  EXPECT_EQ(library(), before);
  EXPECT_EQ(state_->active_matcher->snapshot().size(), 1u);
  EXPECT_TRUE(state_->candidate_matcher->snapshot().empty());
  EXPECT_TRUE(shell_.emitted().empty());

  // The commit of the same move, with no audio either, does what was foretold.
  auto committed = reassign_commit(
      *state_, *state_->active_matcher, "p", "cy", std::nullopt,
      [](std::string_view, double, double) { return std::optional<Clip>(); }, false, true,
      store::NoGuard{});
  ASSERT_TRUE(committed) << committed.error().message;
  std::uint64_t to_target = 0;
  for (const SegmentAssignment& moved : committed->rematched)
    to_target += moved.speaker_id == "cy";
  // The moved line is not among the rematched ones, so the sizes compare directly with the
  // preview's counts.
  EXPECT_EQ(committed->rematched.size(), (*previewed)["cascadeReassignCount"].get<std::size_t>());
  EXPECT_EQ(to_target, (*previewed)["cascadeToTargetCount"].get<std::uint64_t>());
  EXPECT_EQ(committed->unassigned.size(), (*previewed)["cascadeUnassignCount"].get<std::size_t>());
}

TEST_F(SpeakerPicker, APreviewOfAMissingLineIsNamed) {
  auto previewed = preview("gone", "ana");
  ASSERT_FALSE(previewed);
  EXPECT_EQ(previewed.error().message, "Segment gone not found");
  // The line does not exist either, but the missing argument is reported first because arguments
  // are read before the library is searched.
  auto missing = call("db_preview_segment_reassignment", Json{{"segmentId", "gone"}},
                      db_preview_segment_reassignment_command);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "command db_preview_segment_reassignment missing required key speakerId");
}

} // namespace
} // namespace vorma::app::speaker::commands
