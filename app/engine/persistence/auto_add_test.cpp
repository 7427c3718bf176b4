/*
 * Exercises auto_add_speaker and auto_add_rematch against a SuggestionRig, whose fake speaker
 * services are preset by each test and read back afterwards. A test sets the nearest voice, the
 * removed pairs, an insert error or a re-match answer, sends a line, then checks the answer, the
 * participant set, the window events and the log. An addition starts its re-match on the blocking
 * pool, so tests call wait_rematches or drain before they count sweeps. The tests that call
 * auto_add_rematch directly need no such wait, because it blocks until it is done.
 */
#include "app/engine/persistence/auto_add.h"

#include <gtest/gtest.h>

#include "app/engine/persistence/testing/suggestion_fakes.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using speaker::NearestSpeaker;
using testing::SuggestionRig;

// Lives at namespace scope because AutoAddLine holds a span over it, not a copy. The tests preset
// the nearest voice directly, so no expected distance is worked out from these values.
const std::vector<float> kEmbedding(8, 0.5f);

// The result borrows `id` and `source` as views, so callers must pass text that outlives the line,
// such as literals. The line belongs to meeting-1, the meeting the fixture makes live.
AutoAddLine line(std::string_view id, std::string_view source = "system") {
  return AutoAddLine{.source = source,
                     .embedding = kEmbedding,
                     .meeting_id = "meeting-1",
                     .utterance_id = id,
                     .text = "we should ship it on friday"};
}

// Leaving out `margin` models a lone known voice, to which the margin rule does not apply. With
// one, the runner-up distance is derived so that the two fields agree: nearest(0.35f, 0.03f) puts
// the runner-up at 0.38.
NearestSpeaker nearest(float distance, std::optional<float> margin = std::nullopt) {
  NearestSpeaker n;
  n.speaker_id = "speaker-ann";
  n.label = "Ann";
  n.distance = distance;
  if (margin) {
    n.runner_up_distance = distance + *margin;
    n.margin = margin;
  }
  return n;
}

class AutoAdd : public ::testing::Test {
protected:
  // Later checks rely on both steps: meeting-1 is live, so a re-match may load the speaker into
  // the live matcher, and colour 5 comes back in answers and event payloads.
  AutoAdd() {
    rig.go_live("meeting-1");
    rig.speakers->colors["speaker-ann"] = 5;
  }
  SuggestionRig rig;
};

TEST_F(AutoAdd, AddsAConfidentKnownVoiceOnceAndRematchesTheMeeting) {
  vorma::testing::LogCapture logs;
  rig.speakers->nearest = nearest(0.30f);

  const auto answer = auto_add_speaker(rig.app, line("line-1"), "autoAdd");

  ASSERT_EQ(answer.kind, AutoAddAnswer::Kind::Added);
  ASSERT_TRUE(answer.speaker);
  EXPECT_EQ(answer.speaker->speaker_id, "speaker-ann");
  EXPECT_EQ(answer.speaker->speaker_label, "Ann");
  EXPECT_EQ(answer.speaker->speaker_color, 5);
  EXPECT_EQ(answer.speaker->kind, vorma::engine::SpeakerMatchKind::Matched);
  ASSERT_TRUE(answer.speaker->confidence);
  // 0.25 equals 1 - 0.30 / 0.4, the share of kSuggestMaxDistance left unused. The tolerance
  // absorbs float rounding.
  EXPECT_NEAR(*answer.speaker->confidence, 0.25f, 1e-5f);
  EXPECT_FALSE(answer.speaker->runner_up);
  EXPECT_TRUE(rig.speakers->participants.contains({"meeting-1", "speaker-ann"}));
  // Log lines carry ids cut to eight characters, so `speaker-ann` shows as `speaker-` and
  // `meeting-1` as `meeting-`.
  EXPECT_TRUE(
      logs.contains("AutoAdd: promoted Ann (id=speaker-) to participant of meeting meeting-"));
  EXPECT_EQ(rig.state->live_roster->lock()->entries.at("speaker-ann").kind,
            speaker::RosterKind::Asserted);
  // The first sweep must have run before the second line goes in. The count of one after the drain
  // then shows that the second line started none.
  ASSERT_TRUE(rig.speakers->wait_rematches(1));

  // The next line of the same voice inserts nothing, so nothing else happens.
  const auto again = auto_add_speaker(rig.app, line("line-2"), "autoAdd");
  EXPECT_EQ(again.kind, AutoAddAnswer::Kind::Nothing);
  rig.drain();
  EXPECT_EQ(rig.speakers->rematches().size(), 1u);
  EXPECT_EQ(rig.speakers->rematches()[0],
            (std::pair<std::string, std::string>{"meeting-1", "speaker-ann"}));
  EXPECT_EQ(rig.speakers->promoted, (std::vector<std::string>{"speaker-ann"}));
  EXPECT_TRUE(rig.events("speaker:batch_assigned").empty()) << "the re-match changed nothing";
}

TEST_F(AutoAdd, NeverAddsASpeakerTheUserRemoved) {
  // 0.10 with no runner-up passes both limits, so the removal set on the next line is what blocks
  // the addition.
  rig.speakers->nearest = nearest(0.10f);
  rig.speakers->removed.insert({"meeting-1", "speaker-ann"});
  EXPECT_EQ(auto_add_speaker(rig.app, line("line-1"), "autoAdd").kind,
            AutoAddAnswer::Kind::Nothing);
  rig.drain();
  EXPECT_TRUE(rig.speakers->rematches().empty());
  EXPECT_FALSE(rig.speakers->participants.contains({"meeting-1", "speaker-ann"}));
}

TEST_F(AutoAdd, AFailedInsertIsLoggedAndAnswersNothing) {
  vorma::testing::LogCapture logs;
  rig.speakers->nearest = nearest(0.10f);
  // The nearest voice still qualifies, so the call gets as far as the participant write before it
  // fails. The store's message must reach the log unchanged after the shortened ids.
  rig.speakers->insert_error = "Failed to auto-add meeting participant";
  EXPECT_EQ(auto_add_speaker(rig.app, line("line-1"), "autoAdd").kind,
            AutoAddAnswer::Kind::Nothing);
  EXPECT_TRUE(logs.contains("AutoAdd: add_meeting_participant(meeting- \u2190 speaker-) failed: "
                            "Failed to auto-add meeting participant"));
}

TEST_F(AutoAdd, OnlyAConfidentNearestVoiceUnderAnActingSettingCounts) {
  struct Case {
    const char* name;
    std::optional<NearestSpeaker> nearest;
    const char* setting;
    const char* source;
    bool acts;
  };
  // The two limits treat their edge differently: a distance of exactly 0.40 is refused, while a
  // margin of exactly 0.05 is enough. The margin is passed as given rather than subtracted, so
  // rounding cannot blur that edge. The 0.35 rows are near enough but lead by just 0.03, which
  // fails under either setting.
  const Case cases[] = {
      {"0.35 with margin 0.03, autoAdd", nearest(0.35f, 0.03f), "autoAdd", "system", false},
      {"0.35 with margin 0.03, suggestOnly", nearest(0.35f, 0.03f), "suggestOnly", "system", false},
      {"at 0.4", nearest(0.40f), "autoAdd", "system", false},
      {"0.39 with margin 0.05", nearest(0.39f, 0.05f), "autoAdd", "system", true},
      {"nobody with references", std::nullopt, "autoAdd", "system", false},
      {"off", nearest(0.1f), "off", "system", false},
      {"unknown", nearest(0.1f), "unknown", "system", false},
      {"microphone", nearest(0.1f), "autoAdd", "microphone", true},
      {"another source", nearest(0.1f), "autoAdd", "imported", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig hides the fixture's, so participants, events and sweeps from one row cannot
    // count in the next.
    SuggestionRig rig;
    rig.go_live("meeting-1");
    rig.speakers->nearest = c.nearest;
    const auto answer = auto_add_speaker(rig.app, line("line-1", c.source), c.setting);
    EXPECT_EQ(answer.kind != AutoAddAnswer::Kind::Nothing, c.acts);
    // An acting row has one of two effects, never both: autoAdd writes a participant and starts
    // one sweep, while suggestOnly emits a suggestion event and leaves the participants alone.
    const bool adds = std::string_view(c.setting) == "autoAdd";
    EXPECT_EQ(!rig.speakers->participants.empty(), c.acts && adds);
    EXPECT_EQ(!rig.events("speaker:candidate_suggested").empty(), c.acts && !adds);
    // Without the drain, a sweep still queued on the pool could let an expected count of zero
    // pass.
    rig.drain();
    EXPECT_EQ(rig.speakers->rematches().size(), c.acts && adds ? 1u : 0u);
  }
}

TEST_F(AutoAdd, SuggestOnlyRaisesASuggestionAndWritesNoParticipant) {
  // The runner-up sits at 0.30, so the 0.1 margin clears the minimum of 0.05.
  rig.speakers->nearest = nearest(0.20f, 0.1f);
  const auto first = auto_add_speaker(rig.app, line("line-1"), "suggestOnly");
  const auto second = auto_add_speaker(rig.app, line("line-2"), "suggestOnly");

  EXPECT_EQ(first.kind, AutoAddAnswer::Kind::Suggested);
  EXPECT_EQ(second.kind, AutoAddAnswer::Kind::Suggested);
  EXPECT_FALSE(first.speaker);
  EXPECT_TRUE(rig.speakers->participants.empty());
  const auto events = rig.events("speaker:candidate_suggested");
  // A repeated voice is announced again rather than swallowed: the second event carries the same
  // speaker with the evidence grown to two lines.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["meetingId"], "meeting-1");
  EXPECT_EQ(events[0]["speakerId"], "speaker-ann");
  EXPECT_EQ(events[0]["speakerColor"], 5);
  EXPECT_EQ(events[0]["kind"], "maybe");
  EXPECT_EQ(events[0]["channel"], "system");
  EXPECT_EQ(events[0]["lastUtteranceText"], "we should ship it on friday");
  EXPECT_EQ(events[1]["evidenceCount"], 2);
  EXPECT_EQ(events[1]["sourceSegmentIds"], (OrderedJson{"line-1", "line-2"}));
  rig.drain();
  EXPECT_TRUE(rig.speakers->rematches().empty());
}

TEST_F(AutoAdd, SuggestOnlyForAMeetingTheRosterIsNotForAnswersNothing) {
  rig.speakers->nearest = nearest(0.20f);
  // Moves the roster to meeting-2 while the line still names meeting-1. The voice itself would
  // qualify, so the mismatch is what leaves the suggestion unmade.
  speaker::reset_live_roster(*rig.state->live_roster, "meeting-2");
  EXPECT_EQ(auto_add_speaker(rig.app, line("line-1"), "suggestOnly").kind,
            AutoAddAnswer::Kind::Nothing);
  EXPECT_TRUE(rig.events("speaker:candidate_suggested").empty());
}

// The same voice is first suggested, then added by a later line under the other setting. The
// addition must withdraw the open suggestion with one dismissal, or the windows would go on
// offering a speaker who already takes part.
TEST_F(AutoAdd, AnAdditionClearsTheSpeakersSuggestion) {
  rig.speakers->nearest = nearest(0.20f);
  ASSERT_EQ(auto_add_speaker(rig.app, line("line-1"), "suggestOnly").kind,
            AutoAddAnswer::Kind::Suggested);
  ASSERT_EQ(auto_add_speaker(rig.app, line("line-2"), "autoAdd").kind, AutoAddAnswer::Kind::Added);
  const auto dismissed = rig.events("speaker:candidate_dismissed");
  ASSERT_EQ(dismissed.size(), 1u);
  EXPECT_EQ(dismissed[0].dump(), R"({"meetingId":"meeting-1","speakerId":"speaker-ann"})");
}

TEST_F(AutoAdd, RematchAfterTheStopSkipsThePromotionButStillRuns) {
  vorma::testing::LogCapture logs;
  // Ends the recording before the re-match runs, as when a stop overtakes a queued sweep. There is
  // no live matcher to load into, but the stored lines can still be re-attributed.
  rig.stop();
  speaker::AssignmentBatch batch;
  batch.assignments.push_back(speaker::SegmentAssignment{.segment_id = "line-0",
                                                         .speaker_id = "speaker-ann",
                                                         .rule = speaker::MatchRule::Flat});
  batch.unassignments.push_back("line-9");
  rig.speakers->rematch_answer = batch;

  auto_add_rematch(rig.app, "meeting-1", "speaker-ann");

  EXPECT_TRUE(rig.speakers->promoted.empty());
  EXPECT_EQ(rig.speakers->rematches().size(), 1u);
  EXPECT_TRUE(logs.contains("AutoAdd: session no longer active for meeting meeting- when rematch "
                            "fired \u2014 skipping active-matcher promotion"));
  const auto events = rig.events("speaker:batch_assigned");
  ASSERT_EQ(events.size(), 1u);
  // Comparing the exact text pins the key order and the null fields. The batch sets neither
  // confidence nor label, so both go out as null, while the colour is looked up by speaker and
  // gives 5.
  EXPECT_EQ(events[0].dump(),
            R"({"assignments":[{"assignmentKind":"matched","confidence":null,)"
            R"("manualAssignment":false,"runnerUp":null,"segmentId":"line-0",)"
            R"("speakerColor":5,"speakerId":"speaker-ann","speakerLabel":null}],)"
            R"("unassignments":["line-9"]})");
}

TEST_F(AutoAdd, RematchPromotesOnlyASpeakerTheLiveMatcherLacks) {
  // speaker-ann is already in the live matcher, so loading her again is skipped; speaker-bob is
  // not, so he is promoted. Neither sweep changes a line, hence no event at the end.
  rig.speakers->active_matcher.insert("speaker-ann");
  auto_add_rematch(rig.app, "meeting-1", "speaker-ann");
  EXPECT_TRUE(rig.speakers->promoted.empty());

  auto_add_rematch(rig.app, "meeting-1", "speaker-bob");
  EXPECT_EQ(rig.speakers->promoted, (std::vector<std::string>{"speaker-bob"}));
  EXPECT_TRUE(rig.events("speaker:batch_assigned").empty());
}

TEST_F(AutoAdd, AFailedRematchIsLoggedAndSendsNothing) {
  vorma::testing::LogCapture logs;
  // The sweep reports its failure as an error value. It must end in the log and not reach the
  // windows as an empty batch.
  rig.speakers->rematch_answer = fail("database is locked");
  auto_add_rematch(rig.app, "meeting-1", "speaker-ann");
  EXPECT_TRUE(
      logs.contains("AutoAdd: rematch sweep failed for meeting meeting-: database is locked"));
  EXPECT_TRUE(rig.events("speaker:batch_assigned").empty());
}

} // namespace
} // namespace vorma::app::engine
