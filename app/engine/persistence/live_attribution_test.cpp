/*
 * Checks live attribution against fake speaker services whose answers each test sets beforehand.
 * The first group passes unsaved lines to select_live_speaker and looks at the speaker written
 * into them; the second passes stored lines to attribute_stored_segment and looks at pins,
 * learning requests, counters and emitted events. The fakes also keep a list of calls, which lets
 * a test prove that a step was not reached. Lock proposal tests move the session's counters and
 * start time by hand instead of waiting three minutes.
 */
#include "app/engine/persistence/live_attribution.h"

#include <gtest/gtest.h>

#include "app/engine/persistence/testing/attribution_fakes.h"
#include "app/engine/speech_engine.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using settings::KnownSpeakerSuggestions;
using speaker::MatchDecision;
using speaker::NearestSpeaker;
using vorma::engine::CommittedUtterance;
using vorma::engine::SpeakerMatchKind;
using vorma::engine::UtteranceState;

// A committed line with fixed id and text. Leaving the embedding out gives a line that no voice
// matching can work on; no end time gives one that is still open.
CommittedUtterance line(std::string source, double start, std::optional<double> end,
                        bool with_embedding = true) {
  CommittedUtterance u;
  u.id = "u1";
  u.source = std::move(source);
  u.state = UtteranceState::Committed;
  u.text = "hello there, how are you";
  u.start_time = start;
  u.end_time = end;
  if (with_embedding) u.embedding = std::vector<float>{0.1f, 0.2f};
  return u;
}

// A nearest candidate from the voice bank. Given a margin, the runner-up distance is derived to
// agree with it: 0.30 and 0.2 put the runner-up at 0.50. Without one, both fields stay empty.
NearestSpeaker bank(std::string id, std::string label, float distance,
                        std::optional<float> margin = std::nullopt) {
  NearestSpeaker n;
  n.speaker_id = std::move(id);
  n.label = std::move(label);
  n.distance = distance;
  if (margin) n.runner_up_distance = distance + *margin;
  n.margin = margin;
  return n;
}

// An active decision made by the flat rule. The label is "Ann" whatever the id, so a test that
// passes another id should not rely on the label.
MatchDecision decided(std::string id, std::optional<float> distance) {
  MatchDecision d;
  d.speaker_id = std::move(id);
  d.label = "Ann";
  d.distance = distance;
  d.match_rule = speaker::MatchRule::Flat;
  return d;
}

// Compares whole entries, arguments included: "nearest_speaker(candidate)" does not match a call
// made with another matcher kind.
bool contains(const std::vector<std::string>& calls, std::string_view call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

class SelectLiveSpeaker : public testing::AttributionTest {
protected:
  void SetUp() override {
    AttributionTest::SetUp();
    // Gives the services a label for each id, needed where the code looks a label up itself, as it
    // does for a roster of one.
    speakers_->labels = {{"ann", "Ann"}, {"bob", "Bob"}, {"cid", "Cid"}, {"me", "Me"}};
  }
};

// A single-member roster decides by itself, so the outcome must be the same with and without an
// embedding.
TEST_F(SelectLiveSpeaker, MicLockedToOneSpeakerTakesItWhateverTheVoice) {
  speakers_->locked["mic"] = true;
  speakers_->rosters["mic"] = std::vector<std::string>{"ann"};
  // A close match for somebody else is prepared on purpose: if the matcher were consulted, bob
  // could show up in place of ann.
  speakers_->segment_decision = decided("bob", 0.1f);
  for (bool with_embedding : {true, false}) {
    auto u = line("microphone", 0, 2.0, with_embedding);
    EXPECT_FALSE(select_live_speaker(app_, u, "m1"));
    ASSERT_TRUE(u.speaker);
    EXPECT_EQ(u.speaker->speaker_id, "ann");
    EXPECT_EQ(u.speaker->speaker_label, "Ann");
    EXPECT_EQ(u.speaker->kind, SpeakerMatchKind::Locked);
    // No voice was compared, so there is neither a confidence nor a rule to report.
    EXPECT_FALSE(u.speaker->confidence);
    EXPECT_FALSE(u.speaker->match_rule);
  }
  EXPECT_TRUE(speakers_->calls.empty()); // no matcher, no cold start, no addition
}

// With several people on a locked channel the voice decides, but only among them. The return value
// stays true even for a line that fits nobody.
TEST_F(SelectLiveSpeaker, SharedLockedChannelPicksWithinItsRoster) {
  speakers_->locked["system"] = true;
  speakers_->rosters["system"] = std::vector<std::string>{"ann", "bob", "cid"};
  // The answer for the search within the roster; its distance of 0.1 is what gives the 0.75
  // confidence expected below.
  speakers_->list_match = speaker::MatchDecision{.speaker_id = "bob", .label = "Bob", .distance = 0.1f};
  auto close = line("system", 0, 2.0);
  EXPECT_TRUE(select_live_speaker(app_, close, "m1"));
  ASSERT_TRUE(close.speaker);
  EXPECT_EQ(close.speaker->speaker_id, "bob");
  EXPECT_EQ(close.speaker->kind, SpeakerMatchKind::Locked);
  EXPECT_NEAR(*close.speaker->confidence, 0.75f, 1e-6);
  // The whole roster was offered to the matcher, in order, and in a single request.
  EXPECT_EQ(speakers_->allowed_asked, std::vector<std::string>{"ann,bob,cid"});

  // From here the roster search finds nobody, so the second line must stay without a speaker.
  speakers_->list_match.reset();
  auto far = line("system", 3, 5.0);
  EXPECT_TRUE(select_live_speaker(app_, far, "m1"));
  EXPECT_FALSE(far.speaker);
  // A locked channel asks no candidate and no addition.
  EXPECT_FALSE(contains(speakers_->calls, "nearest_speaker(candidate)"));
  EXPECT_FALSE(contains(speakers_->calls, "unaccounted_participants"));
}

// One row of the confidence table. The duration selects short or normal matching, and the
// confidence is what the line should end up with.
struct DecisionCase {
  const char* name;
  MatchDecision decision;
  double duration;
  std::optional<float> confidence;
};

// The confidence depends on the rule that made the decision and not on distance alone, so the rows
// vary the rule, the distance and the margin separately.
TEST_F(SelectLiveSpeaker, DecisionConfidenceFollowsTheRule) {
  // Starts from a flat decision for ann and overrides the fields that matter. The short_rule flag
  // sets short_probe on the decision, independently of how long the line is.
  auto with = [](std::optional<float> d, std::string rule, bool short_rule,
                 std::optional<float> margin = std::nullopt) {
    auto decision = decided("ann", d);
    decision.match_rule = speaker::parse_match_rule(rule);
    decision.short_probe = short_rule;
    decision.margin = margin;
    return decision;
  };
  // Under the short rule, 0.45 gives 0.15, while 0.5 and 0.62 both give 0.05, so the confidence
  // does not keep falling with distance. The margin row gives 0.15 at a distance of 0.3.
  const std::vector<DecisionCase> cases = {
      {"short line, short rule at 0.45", with(0.45f, "flat", true), 6.9, 0.15f},
      {"short line, short rule at 0.5", with(0.5f, "flat", true), 6.9, 0.05f},
      {"short line, short rule at 0.62", with(0.62f, "flat", true), 6.9, 0.05f},
      {"margin 0.5", with(0.3f, "margin", false, 0.5f), 9.0, 0.15f},
      {"flat 0.1", with(0.1f, "flat", false), 9.0, 0.75f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each row; otherwise a short call from an earlier row would satisfy a later
    // check.
    speakers_->calls.clear();
    speakers_->segment_decision = c.decision;
    // Starting at 10 s makes sure the length is measured from the start and not read off the end
    // time: 16.9 - 10 is 6.9, which is short.
    auto u = line("system", 10, 10 + c.duration);
    EXPECT_FALSE(select_live_speaker(app_, u, "m1"));
    ASSERT_TRUE(u.speaker);
    EXPECT_EQ(u.speaker->kind, SpeakerMatchKind::Matched);
    EXPECT_EQ(u.speaker->match_rule, std::string(speaker::match_rule_name(*c.decision.match_rule)));
    ASSERT_EQ(u.speaker->confidence.has_value(), c.confidence.has_value());
    EXPECT_NEAR(*u.speaker->confidence, *c.confidence, 1e-5);
    EXPECT_TRUE(contains(speakers_->calls,
                         c.duration < 7.0 ? "match_segment(short)" : "match_segment(normal)"));
  }
}

// A decision that comes back from the anchor step must keep its runner-up and its rule, and must
// leave a log entry.
TEST_F(SelectLiveSpeaker, DecisionCarriesItsRunnerUpAndAnAnchorIsLogged) {
  vorma::testing::LogCapture logs;
  auto decision = decided("ann", 0.2f);
  decision.runner_up_speaker_id = "bob";
  decision.runner_up_label = "Bob";
  decision.runner_up_distance = 0.35f;
  decision.match_rule = speaker::MatchRule::Anchor;
  // Set as the answer of the anchor step, the second of the two matcher calls, whose result
  // replaces the first.
  speakers_->anchored = decision;
  auto u = line("system", 0, 9.0);
  select_live_speaker(app_, u, "m1");
  ASSERT_TRUE(u.speaker && u.speaker->runner_up);
  EXPECT_EQ(u.speaker->runner_up->speaker_id, "bob");
  // 0.35 for bob less 0.2 for ann.
  EXPECT_NEAR(u.speaker->runner_up->margin, 0.15f, 1e-6);
  EXPECT_EQ(u.speaker->match_rule, "anchor");
  EXPECT_TRUE(logs.contains("Matched speaker by in-meeting anchor: Ann (id=ann) distance=0.2000"));
}

// The distances are those of the refusal test that follows. With suggestions off the candidate is
// not looked up, so ann stands although bob is nearer.
TEST_F(SelectLiveSpeaker, OffAsksNoCandidateSoNothingIsRefused) {
  use_setting(KnownSpeakerSuggestions::Off);
  speakers_->segment_decision = decided("ann", 0.32f);
  speakers_->candidate_nearest = bank("bob", "Bob", 0.30f, 0.2f);
  auto u = line("system", 0, 9.0);
  select_live_speaker(app_, u, "m1");
  ASSERT_TRUE(u.speaker);
  EXPECT_EQ(u.speaker->speaker_id, "ann");
  EXPECT_FALSE(contains(speakers_->calls, "nearest_speaker(candidate)"));
}

// Follows a refusal to its end: ann is rejected, the line is left open, and the automatic addition
// then gives it to the stronger candidate.
TEST_F(SelectLiveSpeaker, StrongerCandidateRefusesTheDecisionAndIsAdded) {
  vorma::testing::LogCapture logs;
  use_setting(KnownSpeakerSuggestions::AutoAdd);
  speakers_->segment_decision = decided("ann", 0.32f);
  // bob at 0.30 is nearer than ann at 0.32 and 0.2 ahead of the next candidate.
  speakers_->candidate_nearest = bank("bob", "Bob", 0.30f, 0.2f);
  // Makes the participant store report bob as newly added.
  speakers_->participant_added = true;
  auto u = line("system", 0, 9.0);
  EXPECT_FALSE(select_live_speaker(app_, u, "m1"));
  EXPECT_TRUE(logs.contains("Candidate override (refused): active Ann (id=ann)@0.3200 rejected — "
                            "candidate Bob (id=bob)@0.3000 is stronger; segment lands unassigned"));
  // No cold start on the system source, so the addition is asked and adds the candidate.
  EXPECT_TRUE(contains(speakers_->calls, "auto_add_participant(bob)"));
  ASSERT_TRUE(u.speaker);
  // Comes from the addition step: the matcher had already given the line up.
  EXPECT_EQ(u.speaker->speaker_id, "bob");
  EXPECT_EQ(u.speaker->kind, SpeakerMatchKind::Matched);
  EXPECT_NEAR(*u.speaker->confidence, 0.25f, 1e-6);
}

// One line should raise one suggestion at most. Once bob has been suggested from the voice, nobody
// is to be inferred by elimination.
TEST_F(SelectLiveSpeaker, ASuggestedVoiceIsNotInferredToo) {
  state_->live_roster->lock()->meeting_id = "m1";
  // No margin is given here, and the expected outcome is a "maybe" suggestion, which leaves the
  // line without a speaker.
  speakers_->candidate_nearest = bank("bob", "Bob", 0.30f);
  // cid is ready to be inferred, so the final check fails if that step is reached.
  speakers_->unaccounted = std::vector<speaker::store::Speaker>{{"cid", "Cid"}};
  auto u = line("system", 0, 9.0);
  select_live_speaker(app_, u, "m1");
  EXPECT_FALSE(u.speaker);
  ASSERT_EQ(events("speaker:candidate_suggested").size(), 1u);
  EXPECT_NE(events("speaker:candidate_suggested")[0].find(R"("kind":"maybe")"), std::string::npos);
  EXPECT_FALSE(contains(speakers_->calls, "unaccounted_participants"));
}

// Both lines meet the same empty voice bank and the same user; the source is the only difference.
TEST_F(SelectLiveSpeaker, ColdStartRoutesOnlyMicrophoneLinesToTheUser) {
  speakers_->voice_refs = std::uint64_t{0};
  speakers_->user = speaker::store::Speaker{"me", "Me", std::nullopt, 3};
  // No embedding, which shows that the cold start does not depend on hearing a voice.
  auto mic = line("microphone", 0, 2.0, false);
  select_live_speaker(app_, mic, "m1");
  ASSERT_TRUE(mic.speaker);
  EXPECT_EQ(mic.speaker->speaker_id, "me");
  EXPECT_EQ(mic.speaker->kind, SpeakerMatchKind::Matched);
  EXPECT_FALSE(mic.speaker->confidence);

  // A system line is not assumed to be the user, so it stays unassigned.
  auto system = line("system", 0, 2.0, false);
  select_live_speaker(app_, system, "m1");
  EXPECT_FALSE(system.speaker);
  // Without an embedding there is nothing to add or infer from.
  EXPECT_FALSE(contains(speakers_->calls, "nearest_speaker(candidate)"));
  EXPECT_FALSE(contains(speakers_->calls, "unaccounted_participants"));
}

// With neither a match nor a candidate, the last resort is to suggest a participant who has not
// been heard yet.
TEST_F(SelectLiveSpeaker, NobodyFoundFallsToTheUnaccountedParticipant) {
  use_setting(KnownSpeakerSuggestions::AutoAdd);
  {
    auto roster = state_->live_roster->lock();
    roster->meeting_id = "m1";
    // Puts cid into the live roster of the same meeting the line belongs to.
    speaker::RosterEntry cid;
    cid.speaker_id = "cid";
    roster->entries["cid"] = cid;
  }
  speakers_->unaccounted = std::vector<speaker::store::Speaker>{{"cid", "Cid"}};
  auto u = line("system", 0, 9.0);
  select_live_speaker(app_, u, "m1");
  // The inference only makes a suggestion, so the line itself must stay without a speaker.
  EXPECT_FALSE(u.speaker);
  ASSERT_EQ(events("speaker:candidate_suggested").size(), 1u);
  EXPECT_NE(events("speaker:candidate_suggested")[0].find(R"("kind":"inferred")"),
            std::string::npos);
}

// ---------------------------------------------------------------------------

class AttributeStoredSegment : public testing::AttributionTest {
protected:
  void SetUp() override {
    AttributionTest::SetUp();
    // Going live binds the roster to the meeting, with an open proposal slot.
    speaker::reset_live_roster(*state_->live_roster, "m1");
  }

  // The defaults meet every condition for feedback: flat rule, embedding present, not ambiguous,
  // and 4 s long, above the 3 s needed to count. The 3 s window starting at 1 s ends exactly with
  // the line. A test changes just the field it is about.
  StoredAttribution stored(std::string source = "system", double duration = 4.0,
                           std::optional<std::string> rule = "flat") {
    StoredAttribution s;
    s.meeting_id = "m1";
    s.segment_id = "s1";
    s.speaker_id = "ann";
    s.kind = "matched";
    s.label = "Ann";
    s.color = 7;
    s.confidence = 0.5f;
    s.source = std::move(source);
    s.embedding = std::vector<float>{0.1f, 0.2f};
    s.window_start = 1;
    s.window_len = 3;
    s.start_time = 10;
    s.duration = duration;
    s.match_rule = std::move(rule);
    return s;
  }

  // The lock is a temporary that lasts until the value has been read, so a test can call this
  // between lines without holding the session.
  std::uint32_t qualifying_lines() {
    return state_->session->lock_session()->lock_qualifying_lines;
  }
  // Returns a copy taken under the roster lock, empty when no proposal is pending.
  std::optional<session::LockProposal> pending() {
    return speaker::clone_lock_proposal(state_->live_roster->lock()->proposal);
  }
  // One matched voice on each channel, each its channel's roster.
  void one_voice_each() {
    // Matched voices are listed by source name ("microphone"), rosters by channel name ("mic").
    // The two must name the same people for a proposal to hold.
    speakers_->matched = std::vector<speaker::MatchedSpeaker>{{"microphone", "me", "Me", 1, 4},
                                                              {"system", "ann", "Ann", 2, 5}};
    speakers_->set_roster("mic", {"me"});
    speakers_->set_roster("system", {"ann"});
  }
  // The next qualifying line may propose.
  void ready() {
    // With four lines counted and the clock started at the epoch, the next line is the fifth and
    // the three minutes are long past.
    auto session = state_->session->lock_session();
    session->lock_qualifying_lines = 4;
    session->lock_first_qualifying_ms = 0;
  }
};

// Compares the complete text of the event, so the order of the keys is checked along with their
// values.
TEST_F(AttributeStoredSegment, EndsWithSpeakerAssigned) {
  auto s = stored();
  // NaN cannot be written as JSON; the event must carry null instead.
  s.confidence = std::numeric_limits<float>::quiet_NaN();
  attribute_stored_segment(app_, s);
  EXPECT_EQ(events("speaker:assigned"),
            std::vector<std::string>{
                R"({"segmentId":"s1","meetingId":"m1","speakerId":"ann","speakerLabel":"Ann",)"
                R"("speakerColor":7,"assignmentKind":"matched","confidence":null,)"
                R"("manualAssignment":false})"});
}

// The suggestion is dismissed only when the participant was really added. The same line is
// therefore sent twice, first with a failing store and then with a working one.
TEST_F(AttributeStoredSegment, NewParticipantLeavesTheCandidates) {
  {
    auto roster = state_->live_roster->lock();
    roster->meeting_id = "m1";
    speaker::RosterEntry maybe;
    maybe.speaker_id = "ann";
    maybe.kind = speaker::RosterKind::Maybe;
    roster->entries["ann"] = maybe;
  }
  speakers_->participant_added = fail("db gone");
  vorma::testing::LogCapture logs;
  attribute_stored_segment(app_, stored());
  EXPECT_TRUE(logs.contains("Failed to auto-add meeting participant: db gone"));
  // After the failure the suggestion must survive, otherwise the speaker would be neither
  // participant nor candidate.
  EXPECT_TRUE(events("speaker:candidate_dismissed").empty());

  speakers_->participant_added = true;
  attribute_stored_segment(app_, stored());
  EXPECT_EQ(events("speaker:candidate_dismissed").size(), 1u);
  // The entry is kept in the roster and changes from Maybe to Asserted.
  EXPECT_EQ(state_->live_roster->lock()->entries.at("ann").kind, speaker::RosterKind::Asserted);
}

// The line is on the unlocked system channel while the microphone is locked, so the pin goes to
// one channel and the sweep works on the other.
TEST_F(AttributeStoredSegment, UnpinnedSpeakerIsPinnedAndTheLockedChannelsSwept) {
  speakers_->locked["mic"] = true;
  speaker::SweepResult sweep;
  speaker::AssignmentBatch batch;
  batch.assignments.push_back(speaker::SegmentAssignment{.segment_id = "s0",
                                                         .speaker_id = "me",
                                                         .kind = speaker::AssignmentKind::Locked});
  batch.unassignments = {"s9"};
  // The first batch is empty and should leave no trace: one announcement and one transcript
  // refresh are expected, not two.
  sweep.batches = {speaker::AssignmentBatch{}, batch};
  // Asks for the meeting chrome to be refreshed, which adds "meetingChrome" to the first
  // invalidation below.
  sweep.refresh_meeting_chrome = true;
  speakers_->sweep = sweep;
  speakers_->colors["me"] = 4;

  attribute_stored_segment(app_, stored("system"));
  ASSERT_EQ(speakers_->sweeps.size(), 1u);
  EXPECT_EQ(speakers_->sweeps[0].pins.size(), 1u);
  EXPECT_EQ(speakers_->sweeps[0].pins[0].speaker_id, "ann");
  EXPECT_EQ(speakers_->sweeps[0].pins[0].channel, "system");
  // The sweep covers the locked channel, not the one being pinned.
  EXPECT_EQ(speakers_->sweeps[0].locked, std::vector<std::string>{"mic"});
  EXPECT_EQ(events("speaker:batch_assigned"),
            std::vector<std::string>{
                R"({"assignments":[{"assignmentKind":"locked","confidence":null,)"
                R"("manualAssignment":false,"runnerUp":null,"segmentId":"s0","speakerColor":4,)"
                R"("speakerId":"me","speakerLabel":null}],"unassignments":["s9"]})"});
  // The order matters: first the pin with the participants, then the segments the batch changed.
  EXPECT_EQ(events("db:invalidated"),
            (std::vector<std::string>{
                R"({"domains":["meetings","upcoming","participants","meetingChrome"]})",
                R"({"domains":["meetings","speakers","transcript"]})"}));
}

// One row per starting state of the speaker's pin; pins says whether a sweep is expected.
struct PinCase {
  const char* name;
  std::optional<std::string> pinned;
  std::uint64_t heard_elsewhere;
  bool pins;
};

// The line is always on the microphone. Only a pin to system with segments heard there marks a
// speaker who uses both channels, and that pin must be left alone.
TEST_F(AttributeStoredSegment, PinsOnlyWhereTheSpeakerIsNotSettled) {
  const std::vector<PinCase> cases = {
      {"no participant channel", std::nullopt, 0, true},
      {"already pinned here", "mic", 0, false},
      {"pinned to system, never heard there", "system", 0, true},
      {"pinned to system and heard there", "system", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that the size check counts this row alone.
    speakers_->sweeps.clear();
    // bob is listed first and pinned to the microphone, so taking the wrong entry would make ann
    // look settled in rows where she is not.
    speakers_->participants =
        std::vector<speaker::store::ParticipantChannel>{{"bob", "mic"}, {"ann", c.pinned}};
    speakers_->channel_segments = {{"system", c.heard_elsewhere}};
    attribute_stored_segment(app_, stored("microphone"));
    EXPECT_EQ(speakers_->sweeps.size(), c.pins ? 1u : 0u);
  }
}

// The two calls each break one half of the condition: first a flat match on a locked channel, then
// a margin match on an unlocked one.
TEST_F(AttributeStoredSegment, NoPinOnALockedChannelOrForAnotherRule) {
  vorma::testing::LogCapture logs;
  speakers_->locked["system"] = true;
  attribute_stored_segment(app_, stored("system"));
  speakers_->locked.clear();
  attribute_stored_segment(app_, stored("system", 4.0, "margin"));
  EXPECT_TRUE(speakers_->sweeps.empty());
  EXPECT_TRUE(speakers_->learnt.empty());
  // Both lines last 4 s, long enough to count, so it is the rule or the lock that kept them out.
  EXPECT_EQ(qualifying_lines(), 0u);
  EXPECT_TRUE(logs.contains("opportunistic-fill: segment s1 on a locked channel — deferring "
                            "voice-ref learning to post-stop auto-enrol"));
  EXPECT_TRUE(logs.contains("opportunistic-fill: segment s1 matched by margin; not minting a "
                            "voice ref"));
}

// The same line is sent twice, differing only in the ambiguous flag.
TEST_F(AttributeStoredSegment, LearnsFromUnambiguousWindowsOnly) {
  vorma::testing::LogCapture logs;
  attribute_stored_segment(app_, stored());
  ASSERT_EQ(speakers_->learnt.size(), 1u);
  EXPECT_EQ(speakers_->learnt[0].speaker_id, "ann");
  EXPECT_EQ(speakers_->learnt[0].source, "system");
  EXPECT_DOUBLE_EQ(speakers_->learnt[0].duration, 4.0);
  EXPECT_FALSE(speakers_->learnt[0].audio); // no engine: no clip

  auto ambiguous = stored();
  ambiguous.ambiguous = true;
  attribute_stored_segment(app_, ambiguous);
  // Still the one request from the first line.
  EXPECT_EQ(speakers_->learnt.size(), 1u);
  EXPECT_TRUE(logs.contains("opportunistic-fill: segment s1 flagged ambiguous — skipping"));
}

// The capture of the running recording, each read noted.
class CapturingEngine final : public NullSpeechEngine {
public:
  // Notes the requested range and returns a clip that is not empty, so a test can check both what
  // was asked for and that it was passed on.
  std::optional<std::vector<float>> read_session_audio(double start, double end) override {
    reads.emplace_back(start, end);
    return std::vector<float>(static_cast<std::size_t>((end - start) * 16000), 0.1f);
  }
  std::vector<std::pair<double, double>> reads;
};

// The two lines share their window and differ in duration, so only the end of the clip should
// differ.
TEST_F(AttributeStoredSegment, TheLearntClipIsTheEmbeddingsWindowCutAtTheLinesEnd) {
  auto engine = std::make_shared<CapturingEngine>();
  app_.manage<SpeechEngine>(engine);
  attribute_stored_segment(app_, stored()); // window 1+3 s of a 4 s line at 10 s
  // The window would reach 14 s, but this line ends at 10 + 2.5 = 12.5 s, and the read must stop
  // there.
  auto past_the_end = stored("system", 2.5);
  attribute_stored_segment(app_, past_the_end);
  EXPECT_EQ(engine->reads, (std::vector<std::pair<double, double>>{{11.0, 14.0}, {11.0, 12.5}}));
  ASSERT_EQ(speakers_->learnt.size(), 2u);
  EXPECT_TRUE(speakers_->learnt[1].audio);
}

// Walks through the thresholds one at a time: length first, then the number of lines, then the
// pending state that stops the counting.
TEST_F(AttributeStoredSegment, LockProposalNeedsFiveLinesOfThreeSecondsOverThreeMinutes) {
  speakers_->matched = std::vector<speaker::MatchedSpeaker>{{"microphone", "me", "Me", 1, 4},
                                                            {"system", "ann", "Ann", 2, 5}};
  speakers_->rosters["mic"] = std::vector<std::string>{"me"};
  speakers_->rosters["system"] = std::vector<std::string>{"ann"};

  // Just under three seconds, so it neither counts nor starts the clock.
  attribute_stored_segment(app_, stored("system", 2.9));
  EXPECT_EQ(qualifying_lines(), 0u);
  // Exactly three seconds counts. This line also sets the start time that the next statement moves
  // back.
  attribute_stored_segment(app_, stored("system", 3.0));
  // Four lines spread over ten minutes are not enough...
  *state_->session->lock_session()->lock_first_qualifying_ms -= 600'000;
  for (int i = 0; i < 3; ++i)
    attribute_stored_segment(app_, stored("system", 3.0));
  EXPECT_EQ(qualifying_lines(), 4u);
  EXPECT_TRUE(events("meeting:lock_proposal_suggested").empty());
  // Below the thresholds the per-channel query must not run at all.
  EXPECT_FALSE(contains(speakers_->calls, "matched_speakers_per_channel"));
  // ...the fifth makes the proposal.
  attribute_stored_segment(app_, stored("system", 3.0));
  EXPECT_EQ(qualifying_lines(), 5u);
  EXPECT_EQ(events("meeting:lock_proposal_suggested"),
            std::vector<std::string>{
                R"({"meetingId":"m1","kind":"oneOnOne","locks":[)"
                R"({"channel":"mic","speakerId":"me","label":"Me","color":1},)"
                R"({"channel":"system","speakerId":"ann","label":"Ann","color":2}]})"});
  // Pending: the counters stand still and nothing more is proposed.
  attribute_stored_segment(app_, stored("system", 3.0));
  // The slot now holds a proposal, so the line is not counted and no second event appears.
  EXPECT_EQ(qualifying_lines(), 5u);
  EXPECT_EQ(events("meeting:lock_proposal_suggested").size(), 1u);
}

// The opposite shortfall: enough lines, but too close together.
TEST_F(AttributeStoredSegment, FiveLinesWithinTwoMinutesWaitForALaterOne) {
  speakers_->matched = std::vector<speaker::MatchedSpeaker>{{"microphone", "me", "Me", 1, 4},
                                                            {"system", "ann", "Ann", 2, 5}};
  speakers_->rosters["mic"] = std::vector<std::string>{"me"};
  speakers_->rosters["system"] = std::vector<std::string>{"ann"};
  // Six lines sent in quick succession pass the count of five, yet all fall inside the
  // three-minute span.
  for (int i = 0; i < 6; ++i)
    attribute_stored_segment(app_, stored("system", 3.0));
  EXPECT_TRUE(events("meeting:lock_proposal_suggested").empty());
  EXPECT_FALSE(contains(speakers_->calls, "matched_speakers_per_channel"));

  *state_->session->lock_session()->lock_first_qualifying_ms -= 180'000;
  // The start was moved back by exactly the span, which is enough because the limit itself no
  // longer counts as young. The lines counted earlier still stand, so one more will do.
  attribute_stored_segment(app_, stored("system", 3.0));
  EXPECT_EQ(events("meeting:lock_proposal_suggested").size(), 1u);
  EXPECT_TRUE(pending());
}

// Two attempts with the same voices: the first fails because the roster disagrees, the second
// succeeds once it matches.
TEST_F(AttributeStoredSegment, ProposalLeavesOutLockedChannelsAndNeedsTheRostersToAgree) {
  speakers_->matched = std::vector<speaker::MatchedSpeaker>{{"microphone", "me", "Me", 1, 4},
                                                            {"system", "ann", "Ann", 2, 5}};
  // The voice heard on the channel is ann but its roster names cid, so the proposal does not hold.
  speakers_->rosters["system"] = std::vector<std::string>{"cid"};
  // The lock is written to the meeting row, which is where the proposal step reads it, and not to
  // the fake's lock table.
  exec("UPDATE meeting SET micLocked = 1 WHERE id = 'm1'");
  ready();
  attribute_stored_segment(app_, stored("system", 3.0));
  EXPECT_TRUE(events("meeting:lock_proposal_suggested").empty());
  EXPECT_FALSE(pending());

  speakers_->rosters["system"] = std::vector<std::string>{"ann"};
  // The failed attempt left the slot open, so another qualifying line may try again.
  ready();
  attribute_stored_segment(app_, stored("system", 3.0));
  auto proposal = pending();
  ASSERT_TRUE(proposal);
  EXPECT_EQ(proposal->kind, "oneOnOne");
  // The microphone is already locked, so system is the only channel left to propose.
  ASSERT_EQ(proposal->locks.size(), 1u);
  EXPECT_EQ(proposal->locks[0].channel, "system");
  EXPECT_EQ(events("meeting:lock_proposal_suggested").size(), 1u);
}

// Everything needed for a proposal is in place except that bob is still waiting as a Maybe in the
// roster.
TEST_F(AttributeStoredSegment, AnOpenSuggestionHoldsTheProposalBack) {
  speakers_->matched = std::vector<speaker::MatchedSpeaker>{{"microphone", "me", "Me", 1, 4},
                                                            {"system", "ann", "Ann", 2, 5}};
  speakers_->rosters["mic"] = std::vector<std::string>{"me"};
  speakers_->rosters["system"] = std::vector<std::string>{"ann"};
  {
    auto roster = state_->live_roster->lock();
    roster->meeting_id = "m1";
    speaker::RosterEntry maybe;
    maybe.speaker_id = "bob";
    maybe.kind = speaker::RosterKind::Maybe;
    roster->entries["bob"] = maybe;
  }
  ready();
  attribute_stored_segment(app_, stored("system", 3.0));
  EXPECT_TRUE(events("meeting:lock_proposal_suggested").empty());
  // The open suggestion stops the step before the database is asked for matched voices.
  EXPECT_FALSE(contains(speakers_->calls, "matched_speakers_per_channel"));
}

// The voices and counters would allow a proposal in every row; only the state of the slot or the
// meeting of the roster stands in the way.
TEST_F(AttributeStoredSegment, AClosedSlotOrAnotherMeetingsRosterTakesNoProposal) {
  one_voice_each();
  struct Case {
    const char* name;
    std::optional<std::string> roster_meeting;
    speaker::ProposalSlot::State state;
  };
  const Case cases[] = {
      {"dismissed or accepted", "m1", speaker::ProposalSlot::State::Closed},
      {"roster of another meeting", "m2", speaker::ProposalSlot::State::Open},
      {"roster of no meeting", std::nullopt, speaker::ProposalSlot::State::Open},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    speaker::reset_live_roster(*state_->live_roster, c.roster_meeting);
    // Set after the reset, because the reset opens the slot again.
    state_->live_roster->lock()->proposal.state = c.state;
    ready();
    attribute_stored_segment(app_, stored("system", 3.0));
    // ready() leaves the count at four, so five would mean the line was counted before the slot
    // was checked.
    EXPECT_EQ(qualifying_lines(), 4u) << "the counters stand still";
    EXPECT_TRUE(events("meeting:lock_proposal_suggested").empty());
    // A refused line must not change the slot, least of all reopen one that was closed.
    EXPECT_EQ(state_->live_roster->lock()->proposal.state, c.state);
  }
}

// A withdrawn proposal differs from a dismissed one: the slot goes back to Open, so the same
// proposal can return when the rosters agree again.
TEST_F(AttributeStoredSegment, AWithdrawnProposalMayBeMadeAgain) {
  one_voice_each();
  ready();
  attribute_stored_segment(app_, stored("system", 3.0));
  ASSERT_TRUE(pending());

  // A second voice on the system channel: withdrawn, the slot open again.
  speakers_->set_roster("system", {"ann", "bob"});
  // This line withdraws the proposal and then goes through the proposal step itself, where the
  // two-person roster keeps a new one from being made.
  attribute_stored_segment(app_, stored("system", 3.0));
  EXPECT_FALSE(pending());
  EXPECT_EQ(state_->live_roster->lock()->proposal.state, speaker::ProposalSlot::State::Open);
  EXPECT_EQ(events("meeting:lock_proposal_dismissed"),
            std::vector<std::string>{R"({"meetingId":"m1"})"});

  // The channel carries one voice again: proposed anew.
  speakers_->set_roster("system", {"ann"});
  ready();
  attribute_stored_segment(app_, stored("system", 3.0));
  EXPECT_TRUE(pending());
  // One event from the first proposal and one from its return; the withdrawal in between sent its
  // own kind of event.
  EXPECT_EQ(events("meeting:lock_proposal_suggested").size(), 2u);
}

} // namespace
} // namespace vorma::app::engine
