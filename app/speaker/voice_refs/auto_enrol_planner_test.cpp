/*
 * Checks which voice references automatic enrolment plans from a meeting, using a library filled
 * row by row and a fake audio source. Each test stores a meeting, rosters, lines and earlier
 * references, then calls plan(), which reads the meeting and lines back and hands them to
 * plan_auto_enrol. The outcome is compared by line id, slot and decline reason, and often by log
 * text too. Two case tables cover the channels that are left alone and those that are declined.
 * Rows must be stored before plan() is called, since it reads them at that moment.
 */
#include "app/speaker/voice_refs/auto_enrol_planner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/meetings/meeting_reads.h"
#include "app/speaker/testing/enrol_fixture.h"
#include "app/transcript/segments.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker {
namespace {

using namespace testing::enrol;

// Members are public because the case tables hold captureless lambdas, which take a Planner& and
// reach line() and audio_ from outside the class.
class Planner : public EnrolLibrary {
public:
  std::vector<transcript::Segment> lines() {
    auto got =
        transcript::fetch_meeting_segments(pool(), kMeeting, transcript::kSegmentColumns, false);
    // A function that returns a value cannot use ASSERT, so a failed read is reported and the test
    // goes on with no lines. The message is only evaluated when the check fails, so error() is not
    // asked of a good result.
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : std::vector<transcript::Segment>{};
  }
  meetings::Meeting meeting_row() {
    auto got = meetings::fetch_meeting(pool(), kMeeting);
    // got is false when the read failed, *got when there is no such meeting; both must hold before
    // the double dereference below.
    EXPECT_TRUE(got && *got);
    return got && *got ? **got : meetings::Meeting{};
  }
  EnrolPlan plan(double audio_start = 0) {
    return plan_auto_enrol(pool(), meeting_row(), lines(), audio_.extractor(), audio_start);
  }
  // Ann alone on the locked system channel.
  void ann_on_system() {
    meeting(false, true);
    participant(kAnn, "system");
  }
  // A line of Ann's on the system channel, `degrees` into her voice.
  std::string ann_line(double start, double degrees = 0, double seconds = 8) {
    return line(
        {.speaker = kAnn, .start = start, .end = start + seconds, .voice = voice(0, degrees)});
  }
  static std::vector<std::string> segments_of(const EnrolPlan& plan) {
    std::vector<std::string> ids;
    // A reference without a segment id shows up as "?", so it makes the comparison fail visibly
    // instead of dropping out of the list.
    for (const auto& ref : plan.refs)
      ids.push_back(ref.provenance.segment_id.value_or("?"));
    return ids;
  }
  static std::vector<std::int32_t> slots_of(const EnrolPlan& plan) {
    std::vector<std::int32_t> slots;
    for (const auto& ref : plan.refs)
      slots.push_back(ref.slot);
    return slots;
  }

  // Keeps the windows it was asked for, so a test can check where a clip was cut or that none was.
  // set_clip_seconds() picks the clip to shorten by the start of its window.
  FakeAudio audio_;
};

TEST_F(Planner, OneLongLineIsLearntWithItsClip) {
  ann_on_system();
  ann_line(0);
  const EnrolPlan got = plan();
  ASSERT_EQ(got.refs.size(), 1u);
  const store::PlannedVoiceRef& ref = got.refs[0];
  EXPECT_EQ(ref.speaker_id, kAnn);
  EXPECT_EQ(ref.slot, 0);
  EXPECT_EQ(ref.embedding, inference::embedding_to_blob(voice(0)));
  EXPECT_EQ(ref.audio_clip, clip_of(8));
  EXPECT_DOUBLE_EQ(ref.duration, 8);
  EXPECT_FALSE(ref.ambiguous);
  EXPECT_EQ(ref.provenance.meeting_id, std::string(kMeeting));
  EXPECT_EQ(ref.provenance.segment_id, "l1");
  EXPECT_EQ(ref.provenance.source, "system");
  EXPECT_TRUE(got.declined.empty());
}

TEST_F(Planner, ClipIsCutFromTheEmbeddingWindowElseTheFirstTenSeconds) {
  ann_on_system();
  // The window counts from the line's start: 10 + 2 = 12, and 12 + 8 = 20.
  line({.speaker = kAnn,
        .start = 10,
        .end = 30,
        .voice = voice(0),
        .window_start = 2,
        .window_length = 8});
  // Without a window the cut begins with the line and is capped at 10 s, so 40 to 60 becomes 40 to
  // 50.
  line({.speaker = kAnn, .start = 40, .end = 60, .voice = voice(0, 1)});
  plan();
  ASSERT_EQ(audio_.calls().size(), 2u);
  EXPECT_EQ(audio_.calls()[0].source, "system");
  EXPECT_DOUBLE_EQ(audio_.calls()[0].start, 12);
  EXPECT_DOUBLE_EQ(audio_.calls()[0].end, 20);
  EXPECT_DOUBLE_EQ(audio_.calls()[1].start, 40);
  EXPECT_DOUBLE_EQ(audio_.calls()[1].end, 50);
}

struct UnminedCase {
  const char* name;
  void (*setup)(Planner&);
  const char* log;
};

class UnminedChannels : public Planner, public ::testing::WithParamInterface<UnminedCase> {};

TEST_P(UnminedChannels, NeitherLearnNorDecline) {
  GetParam().setup(*this);
  // Both channels get a clean line, so an empty plan is due to the roster or the lock and not to a
  // lack of speech.
  line({.speaker = kAnn, .source = "system", .voice = voice(0)});
  line({.speaker = user_id(), .source = "microphone", .voice = voice(1)});
  vorma::testing::LogCapture logs;
  const EnrolPlan got = plan();
  EXPECT_TRUE(got.refs.empty());
  EXPECT_TRUE(got.declined.empty());
  if (*GetParam().log) {
    EXPECT_TRUE(logs.contains(GetParam().log));
  }
}

const UnminedCase kUnminedCases[] = {
    {"TwoPeopleOnTheChannel",
     [](Planner& t) {
       t.meeting(false, true);
       t.participant(kAnn, "system");
       t.participant(kBob, "system");
     },
     "auto-enrol: skipping system — 2 participants (only single-member locked channels are "
     "mined)"},
    {"NobodyOnTheChannel", [](Planner& t) { t.meeting(false, true); },
     "auto-enrol: skipping system — 0 participants"},
    {"TheUsersOwnMicrophone",
     [](Planner& t) {
       t.meeting(true, false);
       t.participant(t.user_id(), "mic");
     },
     "auto-enrol: skipping mic — sole participant is the device owner"},
    {"UnlockedChannel",
     [](Planner& t) {
       // Ann is alone on the channel, so the missing lock is the only thing that keeps it from
       // being mined.
       t.meeting(false, false);
       t.participant(kAnn, "system");
     },
     ""},
};

// The case name becomes part of the test's name, so it must be unique in the table and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Planner, UnminedChannels, ::testing::ValuesIn(kUnminedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Planner, FullSpeakerIsSkippedWithoutADecline) {
  ann_on_system();
  // A speaker has three slots, so these references leave none for the clean line that follows.
  for (int slot = 0; slot < 3; ++slot)
    voice_ref(kAnn, slot, voice(3, slot));
  ann_line(0);
  vorma::testing::LogCapture logs;
  const EnrolPlan got = plan();
  EXPECT_TRUE(got.refs.empty());
  EXPECT_TRUE(got.declined.empty());
  EXPECT_TRUE(logs.contains(
      fmt::format("auto-enrol: speaker {} has no free slots — skipping channel system", kAnn)));
}

TEST_F(Planner, OneStoredReferenceLeavesTwoSlotsToFill) {
  ann_on_system();
  voice_ref(kAnn, 0, voice(0, 45));
  // Four lines at 0, 5, 10 and 15 degrees compete for the two free slots, so the count is limited
  // by the slots and not by the lines.
  for (int i = 0; i < 4; ++i)
    ann_line(i * 10.0, i * 5.0);
  const EnrolPlan got = plan();
  EXPECT_EQ(slots_of(got), (std::vector<std::int32_t>{1, 2}));
}

// One voice at 0, 30, 35 and 50 degrees: the 30-degree line is the most central.
TEST_F(Planner, FirstPickIsTheMostCentralLine) {
  ann_on_system();
  // Two stored references leave one slot, so only the first pick shows. With distance as 1 - cos,
  // line l2 at 30 degrees is 0.134 + 0.004 + 0.060 = 0.198 from the others in all, against 0.219
  // for 35 degrees, 0.452 for 50 and 0.672 for 0.
  voice_ref(kAnn, 0, voice(3));
  voice_ref(kAnn, 1, voice(3, 10));
  for (double degrees : {0.0, 30.0, 35.0, 50.0})
    ann_line(degrees * 10, degrees);
  EXPECT_EQ(segments_of(plan()), std::vector<std::string>{"l2"});
}

TEST_F(Planner, WithAnAnchorEachPickIsTheLineFarthestFromThePicked) {
  ann_on_system();
  for (double degrees : {0.0, 30.0, 35.0, 50.0})
    ann_line(degrees * 10, degrees);
  voice_ref(kAnn, 0, voice(0, 30), "l2"); // this meeting's central line is already hers
  const EnrolPlan got = plan();
  // From 30 degrees, l1 is 0.134 away, l4 0.060 and l3 0.004, so l1 goes first. With l1 picked as
  // well, the nearest pick is still 0.060 from l4 and 0.004 from l3, so l4 takes the last slot.
  EXPECT_EQ(segments_of(got), (std::vector<std::string>{"l1", "l4"}));
  EXPECT_EQ(slots_of(got), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(Planner, ALineWithoutAFullClipIsPassedOverForTheNextBest) {
  ann_on_system();
  voice_ref(kAnn, 0, voice(3));
  voice_ref(kAnn, 1, voice(3, 10));
  for (double degrees : {0.0, 30.0, 35.0, 50.0})
    ann_line(degrees * 10, degrees);
  // By summed distance the lines rank l2, l3, l4, l1. The first two fail on their clips without
  // using up the single free slot, which then goes to l4.
  audio_.set_clip_seconds(300, 5); // the central line's audio was cut short
  audio_.set_clip_seconds(350, 0); // and the next one has none
  vorma::testing::LogCapture logs;
  EXPECT_EQ(segments_of(plan()), std::vector<std::string>{"l4"});
  EXPECT_TRUE(logs.contains("auto-enrol: clip for segment l2 truncated to 5.00s (segment was "
                            "300.00s..308.00s) — below floor, skipping"));
  EXPECT_TRUE(logs.contains("auto-enrol: extractor returned no audio for segment l3 "
                            "(source=system, window 350.00s..358.00s) — skipping"));
}

TEST_F(Planner, ASecondPickTooCloseToAnotherSpeakerDeclinesTheWholeChannel) {
  ann_on_system();
  ann_line(0, 0);
  ann_line(10, 40);
  voice_ref(kBob, 0, voice(0, 80)); // 40 degrees from Ann's second line, 80 from her first
  vorma::testing::LogCapture logs;
  const EnrolPlan got = plan();
  // Line l1 would pass the 0.4 limit by itself, as 1 - cos 80° is 0.826, but l2 at 0.234 fails it.
  // The channel is given up as a whole, so l1 is dropped too.
  EXPECT_TRUE(got.refs.empty());
  ASSERT_EQ(got.declined.size(), 1u);
  EXPECT_EQ(got.declined[0], (DeclinedChannel{std::string(kAnn), std::nullopt, "system",
                                              DeclineReason::TooSimilar}));
  EXPECT_TRUE(logs.contains(fmt::format(
      "auto-enrol: channel system candidate segment l2 too close to existing voice ref for "
      "other speaker {} (distance 0.234 < 0.40) — bailing channel",
      kBob)));
}

TEST_F(Planner, AReferencePlannedOnTheMicrophoneGatesTheSystemChannel) {
  meeting(true, true);
  participant(kCid, "mic");
  participant(kAnn, "system");
  // Nobody has a stored reference here, so only the one just planned for the microphone can stop
  // Ann. Ten degrees apart is a distance of 0.015, far below 0.4, and the channel that comes first
  // wins.
  line({.speaker = kCid, .source = "microphone", .voice = voice(0)});
  line({.speaker = kAnn, .source = "system", .start = 10, .end = 18, .voice = voice(0, 10)});
  const EnrolPlan got = plan();
  ASSERT_EQ(segments_of(got), std::vector<std::string>{"l1"});
  EXPECT_EQ(got.refs[0].provenance.source, "microphone");
  EXPECT_EQ(got.declined, (std::vector<DeclinedChannel>{{std::string(kAnn), std::nullopt, "system",
                                                         DeclineReason::TooSimilar}}));
}

TEST_F(Planner, LinesBeforeTheAudioStartAreNeitherLearntNorDeclined) {
  ann_on_system();
  ann_line(0);
  ann_line(10, 5);
  // The second line runs from 10 to 18 and so is still going at 10.5, but its start decides.
  // Having only lines that are too early is no reason to decline.
  const EnrolPlan got = plan(10.5);
  EXPECT_TRUE(got.refs.empty());
  EXPECT_TRUE(got.declined.empty());
  EXPECT_TRUE(audio_.calls().empty());
}

struct DeclineCase {
  const char* name;
  void (*setup)(Planner&);
  DeclineReason reason;
  // Part of the expected message is enough, as contains() looks for it within the captured log.
  const char* log;
};

class DeclinedChannels : public Planner, public ::testing::WithParamInterface<DeclineCase> {};

TEST_P(DeclinedChannels, DeclineAnnsSystemChannel) {
  ann_on_system();
  GetParam().setup(*this);
  vorma::testing::LogCapture logs;
  const EnrolPlan got = plan();
  EXPECT_TRUE(got.refs.empty());
  EXPECT_EQ(got.declined, (std::vector<DeclinedChannel>{
                              {std::string(kAnn), std::nullopt, "system", GetParam().reason}}));
  EXPECT_TRUE(logs.contains(GetParam().log));
}

const DeclineCase kDeclineCases[] = {
    {"TwoVoicesOfEqualLength",
     [](Planner& t) {
       // Each voice has 8 s of speech, so neither outweighs the other.
       t.ann_line(0, 0);
       t.line({.speaker = kAnn, .start = 10, .end = 18, .voice = voice(1)});
     },
     DeclineReason::NoDominantVoice, "has no dominant voice"},
    {"EveryLongLineAmbiguous",
     [](Planner& t) {
       // The long line is ambiguous and the clean one lasts only 2 s, which leaves no candidate at
       // all.
       t.line({.speaker = kAnn, .voice = voice(0), .ambiguous = true});
       t.line({.speaker = kAnn, .start = 10, .end = 12, .voice = voice(0)});
     },
     DeclineReason::NoUsableAudio,
     "auto-enrol: channel system — every qualifying segment was flagged ambiguous; declining"},
    {"NoLineGivesAClip",
     [](Planner& t) {
       t.ann_line(0);
       t.ann_line(10, 5);
       // One line yields no audio and the other 6.9 s, just under the floor, so both ways of
       // losing a clip are covered.
       t.audio_.set_clip_seconds(0, 0);
       t.audio_.set_clip_seconds(10, 6.9);
     },
     DeclineReason::NoUsableAudio,
     "auto-enrol: channel system — dominant cluster found but no candidate produced a usable "
     "clip; declining"},
};

INSTANTIATE_TEST_SUITE_P(Planner, DeclinedChannels, ::testing::ValuesIn(kDeclineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Planner, ASpeakerOnBothChannelsSharesOneSetOfSlots) {
  meeting(true, true);
  line({.speaker = kAnn, .source = "microphone", .start = 0, .end = 8, .voice = voice(0)});
  line({.speaker = kAnn, .source = "microphone", .start = 10, .end = 18, .voice = voice(0, 10)});
  line({.speaker = kAnn, .source = "system", .start = 20, .end = 28, .voice = voice(0, 5)});
  line({.speaker = kAnn, .source = "system", .start = 30, .end = 38, .voice = voice(0, 15)});
  const EnrolChannel channels[] = {{"mic", "microphone", std::string(kAnn)},
                                   {"system", "system", std::string(kAnn)}};
  // The channels are passed in directly, so no roster is set up. The microphone fills slots 0 and
  // 1 and the system channel gets slot 2; its other line finds no slot left, which is not a
  // decline.
  const EnrolPlan got = plan_enrol_channels(pool(), channels, lines(), audio_.extractor(), 0);
  EXPECT_EQ(slots_of(got), (std::vector<std::int32_t>{0, 1, 2}));
  ASSERT_EQ(got.refs.size(), 3u);
  EXPECT_EQ(got.refs[1].provenance.source, "microphone");
  EXPECT_EQ(got.refs[2].provenance.source, "system");
  EXPECT_TRUE(got.declined.empty());
}

TEST_F(Planner, AFailedReferenceReadBailsTheWholePlan) {
  ann_on_system();
  ann_line(0);
  // Only the reference table goes, so the meeting and its lines can still be read. Without the
  // other speakers' references no candidate can be compared, and the plan comes back empty.
  exec("DROP TABLE voice_reference");
  vorma::testing::LogCapture logs;
  const EnrolPlan got = plan();
  EXPECT_TRUE(got.refs.empty());
  EXPECT_TRUE(got.declined.empty());
  EXPECT_TRUE(logs.contains("auto-enrol: failed to fetch voice refs for cross-speaker gate: "));
}

TEST(DeclineReason, TravelsUnderItsName) {
  // The strings are spelled out so that renaming an enumerator cannot change them unnoticed.
  EXPECT_EQ(decline_reason_name(DeclineReason::NoDominantVoice), "no_dominant_voice");
  EXPECT_EQ(decline_reason_name(DeclineReason::TooSimilar), "too_similar");
  EXPECT_EQ(decline_reason_name(DeclineReason::NoUsableAudio), "no_usable_audio");
}

} // namespace
} // namespace vorma::app::speaker
