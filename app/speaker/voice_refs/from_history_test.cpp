/*
 * Runs the mint against a fixture library with fake audio. A table pairs each refusal with its
 * exact sentence, and separate tests cover a successful mint, the live audio's limit to its own
 * meeting and the bare distance search. The fixture starts with a live recording of the default
 * meeting and two empty matchers, so each test adds only the lines and references it needs.
 */
#include "app/speaker/voice_refs/from_history.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/speaker/matcher_mutations.h"
#include "app/speaker/testing/enrol_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker {
namespace {

using namespace testing::enrol;

// The meeting is being recorded: its lines are cut from the live audio.
class FromHistory : public EnrolLibrary {
public:
  void SetUp() override {
    EnrolLibrary::SetUp();
    meeting(false, false);
    clips_.voicerefs_dir = dir_.path() / "voicerefs";
    // The live source carries the meeting that lines belong to by default, so a mint cuts from the
    // fake audio unless a test names another meeting.
    clips_.live = LiveClipSource{std::string(kMeeting), audio_.extractor()};
  }
  Result<store::VoiceReferenceInfo> mint(std::string_view segment,
                                         std::string_view speaker = kAnn) {
    return mint_voice_ref_from_history(pool(), speaker, segment, clips_, active_, candidate_);
  }

  FakeAudio audio_;
  HistoryClipContext clips_;
  SpeakerMatcher active_;
  SpeakerMatcher candidate_;
};

struct RefusalCase {
  const char* name;
  // A plain function pointer, so a setup cannot capture anything and reaches the library through
  // its argument. That is why the fixture's members are public.
  void (*setup)(FromHistory&);
  const char* refusal;
};

class Refusals : public FromHistory, public ::testing::WithParamInterface<RefusalCase> {};

// Each case sets up line "l1" of Ann's, or leaves it out.
TEST_P(Refusals, RefuseWithTheirSentence) {
  GetParam().setup(*this);
  const auto got = mint("l1");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, GetParam().refusal);
  // Counts reviewed rows only, since some setups store ordinary references of their own.
  EXPECT_EQ(rows("SELECT count(*) FROM voice_reference WHERE reviewedAt IS NOT NULL"), "0");
}

const RefusalCase kRefusals[] = {
    {"NoSuchLine", [](FromHistory&) {}, "segment no longer exists"},
    {"LineOfNobodyBeforeAnyOtherCheck",
     [](FromHistory& t) { t.line({.voice = voice(0), .redacted = true, .ambiguous = true}); },
     "segment is not attributed to this speaker"},
    {"LineOfAnotherSpeaker", [](FromHistory& t) { t.line({.speaker = kBob, .voice = voice(0)}); },
     "segment is not attributed to this speaker"},
    {"AmbiguousBeforeRedacted",
     [](FromHistory& t) {
       // Both flags are set to pin the order of the checks: swapping them would return the
       // redaction sentence instead.
       t.line({.speaker = kAnn, .voice = voice(0), .redacted = true, .ambiguous = true});
     },
     "segment audio is ambiguous, not a clean voice sample"},
    {"Redacted",
     [](FromHistory& t) { t.line({.speaker = kAnn, .voice = voice(0), .redacted = true}); },
     "segment is redacted"},
    {"NoEmbedding", [](FromHistory& t) { t.line({.speaker = kAnn}); }, "segment has no embedding"},
    {"EmptyEmbedding",
     [](FromHistory& t) { t.line({.speaker = kAnn, .voice = std::vector<float>{}}); },
     "segment has no embedding"},
    {"NoAudioLeft",
     [](FromHistory& t) {
       t.line({.speaker = kAnn, .voice = voice(0)});
       // The line itself passes its checks, so only the empty clip can cause this refusal.
       t.audio_.set_clip_seconds(0, 0);
     },
     "clip audio is no longer available for this segment"},
    {"SixSecondLine",
     [](FromHistory& t) { t.line({.speaker = kAnn, .start = 0, .end = 6, .voice = voice(0)}); },
     "clip is too short to be a reliable voice reference"},
    {"NearRepeatOfAStoredReference",
     [](FromHistory& t) {
       // The two voices are 2 degrees apart, a cosine distance of 1 - cos 2°, or about 0.0006, far
       // below the limit of 0.05.
       t.line({.speaker = kAnn, .voice = voice(0, 10)});
       t.voice_ref(kAnn, 2, voice(0, 12));
     },
     "a very similar clip is already saved for this speaker"},
    {"EverySlotTaken",
     [](FromHistory& t) {
       t.line({.speaker = kAnn, .voice = voice(0)});
       // Slots 0 to 2 are all there are. The stored voices are kept away from the line's voice, or
       // the near-repeat check would refuse first and the full slots would never be reached.
       for (int slot = 0; slot < 3; ++slot)
         t.voice_ref(kAnn, slot, voice(1, slot * 30));
     },
     "all voice reference slots are full"},
    {"CopiedLine",
     [](FromHistory& t) { t.line({.speaker = kAnn, .voice = voice(0), .copied = true}); },
     "A copied line can't make a voice reference (l1)"},
};

// GoogleTest needs these names to be unique and made of letters and digits, so a case name cannot
// hold spaces.
INSTANTIATE_TEST_SUITE_P(FromHistory, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FromHistory, ALineOfTheLiveMeetingBecomesAReviewedReference) {
  // Seven seconds is exactly the minimum length, which the check accepts because it refuses only
  // shorter clips.
  line({.speaker = kAnn, .start = 30, .end = 37, .voice = voice(0)});
  // Slot 0 is taken in the database and in the active matcher alike, so the new reference must
  // land in slot 1 and join the old one rather than replace it.
  voice_ref(kAnn, 0, voice(1));
  matcher_upsert_reference(active_, kAnn, 0, voice(1), "Ann");
  vorma::testing::LogCapture logs;
  const auto got = mint("l1");
  ASSERT_TRUE(got) << got.error().message;

  // The meeting title and line text are left unset, so comparing the whole struct also shows that
  // the mint does not fill them.
  store::VoiceReferenceInfo expected;
  expected.speaker_id = std::string(kAnn);
  expected.slot = 1;
  expected.has_audio = true;
  expected.duration = 7;
  // Read back from the stored row, as the time of the mint is not known beforehand.
  expected.created_at = created_at_of(kAnn, 1);
  expected.meeting_id = std::string(kMeeting);
  expected.segment_id = "l1";
  expected.source = "system";
  EXPECT_EQ(*got, expected);
  EXPECT_EQ(rows("SELECT slot, segmentId, duration, reviewedAt IS NOT NULL FROM voice_reference "
                 "WHERE slot = 1"),
            "1|l1|7.0|1");
  ASSERT_EQ(audio_.calls().size(), 1u);
  EXPECT_DOUBLE_EQ(audio_.calls()[0].start, 30);
  EXPECT_DOUBLE_EQ(audio_.calls()[0].end, 37);

  // The active matcher knew Ann and learns the slot; the candidate matcher did not and stays so.
  ASSERT_EQ(active_.snapshot().size(), 1u);
  EXPECT_EQ(active_.snapshot()[0].references,
            (std::vector<CachedReference>{{0, voice(1)}, {1, voice(0)}}));
  EXPECT_TRUE(candidate_.snapshot().empty());
  EXPECT_TRUE(logs.contains(fmt::format(
      "Voice ref minted from history: speaker={}, slot=1, 7.0s (segment=l1)", short_id(kAnn))));

  // The same line again is a near repeat.
  const auto again = mint("l1");
  // Slot 2 is still free, so it is the embedding stored a moment ago, at a distance of about 0,
  // that causes the refusal.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "a very similar clip is already saved for this speaker");
}

TEST_F(FromHistory, LiveAudioServesOnlyItsOwnMeeting) {
  // The live source still names the default meeting, so this second meeting has no recording to
  // cut from.
  meeting(false, false, "0e1f2a3b-4c5d-4e6f-8a7b-9c0d1e2f3a4b");
  line({.speaker = kAnn, .voice = voice(0)}, "0e1f2a3b-4c5d-4e6f-8a7b-9c0d1e2f3a4b");
  const auto got = mint("l1");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "clip audio is no longer available for this segment");
  // The sentence alone would also fit a live extractor that returned nothing; the empty call list
  // shows it was never asked.
  EXPECT_TRUE(audio_.calls().empty());
}

TEST(MinDistanceToRefs, NearestStoredReference) {
  EXPECT_EQ(min_distance_to_refs(voice(0), {}), std::numeric_limits<float>::infinity());
  std::vector<store::VoiceReferenceEmbedding> refs(3);
  refs[0].embedding = inference::embedding_to_blob(voice(1));
  // The nearest voice is placed in the middle of the list, at 60 degrees: 1 - cos 60° gives the
  // expected 0.5.
  refs[1].embedding = inference::embedding_to_blob(voice(0, 60));
  refs[2].embedding = inference::embedding_to_blob(voice(2));
  EXPECT_FLOAT_EQ(min_distance_to_refs(voice(0), refs), 0.5f);
}

} // namespace
} // namespace vorma::app::speaker
