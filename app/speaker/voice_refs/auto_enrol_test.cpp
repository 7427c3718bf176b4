/*
 * Runs automatic enrolment from end to end: lines in a test library go in, and stored references,
 * the returned result and the speaker matcher's cache are checked. The fixture ties the app state
 * to the library's pool and keeps one matcher and one fake audio source for each test. The tests
 * follow a run through its stages, from meetings that give nothing, through the row that is
 * written and the declines that are reported, to a commit that fails and the update of the
 * matcher. Rows and clip lengths must be in place before enrol() is called.
 */
#include "app/speaker/voice_refs/auto_enrol.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/frame/state.h"
#include "app/speaker/matcher_mutations.h"
#include "app/speaker/testing/enrol_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker {
namespace {

using namespace testing::enrol;

class AutoEnrol : public EnrolLibrary {
public:
  void SetUp() override {
    // The base set-up goes first, so that state_.db takes pool_ as that set-up leaves it.
    EnrolLibrary::SetUp();
    state_.db = pool_;
  }
  AutoEnrolResult enrol(double audio_start = 0) {
    return auto_enrol(state_, matcher_, kMeeting, audio_.extractor(), audio_start);
  }

  AppState state_;
  // Starts out empty; only a test that calls matcher_upsert_reference() gives it a speaker before
  // the run.
  SpeakerMatcher matcher_;
  FakeAudio audio_;
};

TEST_F(AutoEnrol, AMeetingWithoutALockedChannelReadsNothing) {
  // Ann is alone on the system channel with a usable line, so only the missing lock holds
  // enrolment back.
  meeting(false, false);
  participant(kAnn, "system");
  line({.speaker = kAnn, .voice = voice(0)});
  EXPECT_TRUE(enrol().empty());
  EXPECT_TRUE(audio_.calls().empty());
  EXPECT_EQ(refs(), "");
}

TEST_F(AutoEnrol, AMissingMeetingGivesNothing) {
  // No meeting is stored in this test, so the lookup itself comes back empty.
  vorma::testing::LogCapture logs;
  EXPECT_TRUE(enrol().empty());
  EXPECT_TRUE(logs.contains(fmt::format("auto-enrol: meeting {} not found", kMeeting)));
}

TEST_F(AutoEnrol, CreatedReferenceCarriesTheClipsLengthAndTheStoredTime) {
  meeting(false, true);
  participant(kAnn, "system");
  line({.speaker = kAnn, .start = 20, .end = 32, .voice = voice(0)});
  // The line lasts 12 s, the cut asks for 20 to 30 and the audio yields 7.5 s. That is still above
  // the floor, and 7.5 is the duration that must be stored and returned, not 12 or 10.
  audio_.set_clip_seconds(20, 7.5); // the audio ends before the 10 s window does
  vorma::testing::LogCapture logs;
  const AutoEnrolResult got = enrol();

  ASSERT_EQ(got.created.size(), 1u);
  store::VoiceReferenceInfo expected;
  expected.speaker_id = std::string(kAnn);
  expected.slot = 0;
  expected.has_audio = true;
  expected.duration = 7.5;
  // Read back from the row, so the result must report the time that was stored.
  expected.created_at = created_at_of(kAnn, 0);
  expected.meeting_id = std::string(kMeeting);
  expected.segment_id = "l1";
  expected.source = "system";
  EXPECT_EQ(got.created[0], expected);
  EXPECT_TRUE(got.declined.empty());
  EXPECT_EQ(refs(), fmt::format("{}|0|l1|system|7.5|{}", kAnn, kMeeting));
  // Comparing the embeddings as hex inside the query gives a 1 or 0 that fits into the text row.
  EXPECT_EQ(rows("SELECT length(audioClip), ambiguous, hex(embedding) = hex(" +
                 blob_literal(inference::embedding_to_blob(voice(0))) + ") FROM voice_reference"),
            fmt::format("{}|0|1", clip_of(7.5).size()));
  EXPECT_TRUE(logs.contains(fmt::format("auto-enrol: committed 1 voice ref(s) for meeting {} "
                                        "(mic_locked=false, system_locked=true, "
                                        "declined_channels=0)",
                                        kMeeting)));
}

TEST_F(AutoEnrol, ACopiedLineNeverBecomesAReference) {
  meeting(false, true);
  participant(kAnn, "system");
  // At 30 s this would be the best line if copies counted. The other line is the speaker's own but
  // lasts only 3 s, so nothing is left to learn.
  line({.speaker = kAnn, .start = 0, .end = 30, .voice = voice(0), .copied = true});
  line({.speaker = kAnn, .start = 40, .end = 43, .voice = voice(0)});
  EXPECT_TRUE(enrol().empty());
  EXPECT_EQ(refs(), "");
  EXPECT_TRUE(audio_.calls().empty());
}

TEST_F(AutoEnrol, DeclinedSpeakersAreLabelledUnlessTheyHaveAReferenceAlready) {
  meeting(true, true);
  participant(kCid, "mic");
  participant(kBob, "system");
  // Both channels hold two voices of equal length.
  line({.speaker = kCid, .source = "microphone", .start = 0, .end = 8, .voice = voice(0)});
  line({.speaker = kCid, .source = "microphone", .start = 10, .end = 18, .voice = voice(1)});
  line({.speaker = kBob, .start = 20, .end = 28, .voice = voice(2)});
  line({.speaker = kBob, .start = 30, .end = 38, .voice = voice(3)});
  const AutoEnrolResult first = enrol();
  EXPECT_EQ(first.declined,
            (std::vector<DeclinedChannel>{
                {std::string(kCid), std::nullopt, "mic", DeclineReason::NoDominantVoice},
                {std::string(kBob), "Bob", "system", DeclineReason::NoDominantVoice}}));
  EXPECT_TRUE(first.created.empty());

  // Bob has a reference from an earlier meeting: not reported again.
  voice_ref(kBob, 0, voice(3, 60));
  EXPECT_EQ(enrol().declined, (std::vector<DeclinedChannel>{{std::string(kCid), std::nullopt, "mic",
                                                             DeclineReason::NoDominantVoice}}));
}

TEST_F(AutoEnrol, AFailedSecondInsertStoresNothingAndKeepsTheDeclines) {
  meeting(true, true);
  participant(kCid, "mic");
  participant(kAnn, "system");
  line({.speaker = kCid, .source = "microphone", .start = 0, .end = 8, .voice = voice(1)});
  line({.speaker = kCid, .source = "microphone", .start = 10, .end = 18, .voice = voice(2)});
  line({.speaker = kAnn, .start = 20, .end = 28, .voice = voice(0)});
  line({.speaker = kAnn, .start = 30, .end = 38, .voice = voice(0, 10)});
  // Ann's two lines are planned for slots 0 and 1. The trigger lets the first insert through and
  // aborts the second, so an empty table afterwards shows that the first was rolled back.
  exec("CREATE TRIGGER refuse_slot_one BEFORE INSERT ON voice_reference WHEN NEW.slot = 1 "
       "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  vorma::testing::LogCapture logs;
  const AutoEnrolResult got = enrol();
  EXPECT_TRUE(got.created.empty());
  // Cid's decline comes from the planning and needs no insert, so it outlives the failed commit.
  EXPECT_EQ(got.declined, (std::vector<DeclinedChannel>{{std::string(kCid), std::nullopt, "mic",
                                                         DeclineReason::NoDominantVoice}}));
  EXPECT_EQ(refs(), "");
  // The matcher must not know a reference that the library does not hold.
  EXPECT_TRUE(matcher_.snapshot().empty());
  EXPECT_TRUE(logs.contains(fmt::format("auto-enrol: commit failed for meeting {}: ", kMeeting)));
  EXPECT_TRUE(logs.contains("disk full"));
}

TEST_F(AutoEnrol, AMatcherHoldingTheSpeakerGetsTheNewSlot) {
  meeting(false, true);
  participant(kAnn, "system");
  line({.speaker = kAnn, .voice = voice(0, 20)});
  voice_ref(kAnn, 0, voice(0));
  // The cache mirrors the stored slot 0 before the run, so the new reference has to join that
  // entry and keep its label.
  matcher_upsert_reference(matcher_, kAnn, 0, voice(0), "Ann");
  enrol();
  const std::vector<CachedSpeaker> cached = matcher_.snapshot();
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_EQ(cached[0].label, "Ann");
  EXPECT_EQ(cached[0].references, (std::vector<CachedReference>{{0, voice(0)}, {1, voice(0, 20)}}));
}

TEST_F(AutoEnrol, AnEmptyMatcherLoadsEachLearntSpeakerWithAllReferences) {
  meeting(false, true);
  participant(kAnn, "system");
  line({.speaker = kAnn, .voice = voice(0, 20)});
  voice_ref(kAnn, 0, voice(0));
  enrol();
  const std::vector<CachedSpeaker> cached = matcher_.snapshot();
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_EQ(cached[0].speaker_id, kAnn);
  // Slot 0 was stored before the run and never put into the matcher. Adding just the new slot 1
  // would leave Ann with half of her references.
  EXPECT_EQ(cached[0].references, (std::vector<CachedReference>{{0, voice(0)}, {1, voice(0, 20)}}));
}

} // namespace
} // namespace vorma::app::speaker
