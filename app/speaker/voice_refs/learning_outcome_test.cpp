/*
 * Compares the events as exact text, so a renamed key, a changed key order or a different number
 * format fails just as a wrong value does. The helpers flatten what the shell emitted into strings
 * in sending order and build references with fixed context. The tests go from single corrections
 * and stored references to a whole enrolment run and an empty one.
 */
#include "app/speaker/voice_refs/learning_outcome.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/speaker/testing/learn_fixture.h"

namespace vorma::app::speaker {
namespace {

using testing::learn::LearnTest;

class LearningOutcome : public LearnTest {
protected:
  // Each entry is the event name, a space and the compact JSON. The list covers everything sent so
  // far in the test, not just the last call.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      out.push_back(e.event + " " + e.payload.dump());
    return out;
  }
};

// The meeting is "m-ref" while the tests pass "m1" or none, which shows that the argument is what
// gets reported. The creation time, titles and texts are filled in although no payload carries
// them, so one that slipped in would break the comparison.
store::VoiceReferenceInfo reference(std::int32_t slot, double duration, bool ambiguous = false) {
  return store::VoiceReferenceInfo{.speaker_id = "ann",
                                   .slot = slot,
                                   .has_audio = true,
                                   .duration = duration,
                                   .created_at = 1700000000.5,
                                   .ambiguous = ambiguous,
                                   .meeting_id = "m-ref",
                                   .meeting_title = "Standup",
                                   .segment_id = "l1",
                                   .segment_text = "hi",
                                   .source = "system"};
}

TEST_F(LearningOutcome, TellsWhatACorrectionDidToTheSpeakersReferences) {
  struct Case {
    // Holds the planned value or a skip reason cast to a byte, the same form the outcome uses.
    std::uint8_t plan_result;
    bool had_refs;
    double seconds;
    std::string expected;
  };
  // One case for each branch of the action name. Full slots stand for the remaining skip reasons,
  // and that case also carries a NaN duration, which must come out as null. Whole numbers keep
  // their decimal, as in 5.0 and 7.0.
  const Case cases[] = {
      {kPlanned, true, 9.5,
       R"({"speakerId":"ann","speakerLabel":"Ann","speakerHadRefsBefore":true,)"
       R"("voiceRefAction":"created","segmentDurationSeconds":9.5,"minRequiredSeconds":7.0})"},
      {static_cast<std::uint8_t>(PlanSkipReason::TooShort), false, 5.0,
       R"({"speakerId":"ann","speakerLabel":"Ann","speakerHadRefsBefore":false,)"
       R"("voiceRefAction":"skipped_too_short","segmentDurationSeconds":5.0,"minRequiredSeconds":7.0})"},
      {static_cast<std::uint8_t>(PlanSkipReason::AllSlotsFull), true,
       std::numeric_limits<double>::quiet_NaN(),
       R"({"speakerId":"ann","speakerLabel":"Ann","speakerHadRefsBefore":true,)"
       R"("voiceRefAction":"skipped_other","segmentDurationSeconds":null,"minRequiredSeconds":7.0})"},
  };
  for (const auto& c : cases) {
    ReassignOutcome outcome;
    outcome.speaker_label = "Ann";
    outcome.plan_result = c.plan_result;
    outcome.speaker_had_refs_before = c.had_refs;
    outcome.segment_duration_seconds = c.seconds;
    emit_learning_outcome(app_, "ann", outcome);
    // Stops the test if nothing was sent, since taking the last element of an empty vector is
    // undefined.
    ASSERT_FALSE(sent().empty());
    // Only the last event belongs to this case; those of the earlier cases are still in the list.
    EXPECT_EQ(sent().back(), "voice_reference:learning_outcome " + c.expected);
  }
  // A default outcome has no label, which must be sent as null rather than as an empty string.
  ReassignOutcome nameless;
  emit_learning_outcome(app_, "cid", nameless);
  EXPECT_EQ(events("voice_reference:learning_outcome").back()["speakerLabel"], nullptr);
}

TEST_F(LearningOutcome, AStoredReferenceIsAnnouncedWithItsContext) {
  // The ambiguous flag is set here and left off in the next call, so "unclear" is seen with both
  // values, as is "automatic".
  record_learning_outcome(app_, reference(2, 7.25, true), "Ann", "m1", false);
  // Infinity takes the same path as NaN and becomes null, and the missing label and meeting keep
  // their keys with null values.
  record_learning_outcome(app_, reference(0, std::numeric_limits<double>::infinity()), std::nullopt,
                          std::nullopt, true);
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        R"(voice_reference:created {"speakerId":"ann","slot":2,"hasAudio":true,)"
                        R"("duration":7.25,"speakerLabel":"Ann","meetingId":"m1",)"
                        R"("automatic":false,"unclear":true})",
                        R"(voice_reference:created {"speakerId":"ann","slot":0,"hasAudio":true,)"
                        R"("duration":null,"speakerLabel":null,"meetingId":null,)"
                        R"("automatic":true,"unclear":false})"}));
}

TEST_F(LearningOutcome, AnEnrolmentRunAnnouncesCreatedThenDeclinedThenTheSpeakers) {
  AutoEnrolResult result;
  // Two entries in each list show that the order within a group is kept, not just created before
  // declined.
  result.created = {reference(0, 8.0), reference(1, 9.0)};
  result.declined = {
      {"bob", "Bob", "system", DeclineReason::TooSimilar},
      {"cid", std::nullopt, "mic", DeclineReason::NoUsableAudio},
  };
  emit_enrol_outcomes(app_, "m1", result);
  // The created events carry a null label because the run passes none on, while a declined entry
  // brings its own, which may be missing as for "cid". The invalidation closes the list, after all
  // the details have been sent.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        R"(voice_reference:created {"speakerId":"ann","slot":0,"hasAudio":true,)"
                        R"("duration":8.0,"speakerLabel":null,"meetingId":"m1","automatic":true,)"
                        R"("unclear":false})",
                        R"(voice_reference:created {"speakerId":"ann","slot":1,"hasAudio":true,)"
                        R"("duration":9.0,"speakerLabel":null,"meetingId":"m1","automatic":true,)"
                        R"("unclear":false})",
                        R"(voice_reference:enrol_declined {"speakerId":"bob","speakerLabel":"Bob",)"
                        R"("channel":"system","reason":"too_similar","meetingId":"m1"})",
                        R"(voice_reference:enrol_declined {"speakerId":"cid","speakerLabel":null,)"
                        R"("channel":"mic","reason":"no_usable_audio","meetingId":"m1"})",
                        R"(db:invalidated {"domains":["speakers"]})"}));
}

TEST_F(LearningOutcome, AnEnrolmentRunThatDidNothingStillRefreshesTheSpeakers) {
  emit_enrol_outcomes(app_, "m1", AutoEnrolResult{});
  // With both lists empty the loops send nothing, so exactly one event remains.
  EXPECT_EQ(sent(), std::vector<std::string>{R"(db:invalidated {"domains":["speakers"]})"});
}

} // namespace
} // namespace vorma::app::speaker
