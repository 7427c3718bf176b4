/*
 * Feeds track_tentative one lane output at a time and checks what reaches the host, the commit
 * handoff, the preview item and the speaker tracker. The fixture holds all four across calls, so a
 * feed works on the state left by the feeds before it, and the fixture tests begin with
 * UtteranceStarted to give the item its id and start. Speaker probes take their answers from the
 * recording host's script, one per probe, so a test queues answers before it feeds the probe. The
 * word timing helper is tested by direct calls, and a parameterised suite runs whole answer
 * sequences through the same fixture.
 */
#include "vorma-engine/lane/tentative_tracking.h"

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-engine/lane/testing/recording_host.h"

namespace vorma::engine {
namespace {

// The colour is fixed at 3, so a test can check that it travels with the match into the delivered
// event.
SpeakerMatch speaker(std::string id, std::optional<std::string> label = std::nullopt) {
  SpeakerMatch m;
  m.speaker_id = std::move(id);
  m.speaker_label = std::move(label);
  m.speaker_color = 3;
  return m;
}

using FakeHost = testing::RecordingHost;

// Stores handed off utterances in order, apart from host.delivered, so tests can tell a commit
// handoff from an event sent to the host.
class FakeCommit final : public CommitHandoff {
public:
  void hand_off(FinishedUtterance utterance) override { sent.push_back(std::move(utterance)); }
  std::vector<FinishedUtterance> sent;
};

// GoogleTest builds a new fixture object for each test, so the item, tracker and script carry over
// between feeds but not between tests.
class TentativeTracking : public ::testing::Test {
protected:
  // Takes the output by value and moves it on. A test that passes a named segment keeps its own
  // copy to compare with afterwards.
  void feed(LaneOutput output) {
    track_tentative(std::move(output), lane, commit, item, tracker, host);
  }
  // Needs at least one delivery, as back() on an empty vector is undefined. The next delivery may
  // reallocate the vector, so call this again after each feed rather than keep the reference.
  const CommittedUtterance& last() const { return host.delivered.back(); }

  // Lane 0 is expected to report the source "microphone" and lane 1 "system".
  Lane lane = 0;
  FakeHost host;
  FakeCommit commit;
  PreviewItem item;
  TentativeTracker tracker;
};

TEST_F(TentativeTracking, UtteranceStartedSendsEmptyPartialAndBeginsItem) {
  // Plants a hint left over from an earlier utterance; the start has to drop it, as the check on
  // tracker.shown below requires.
  tracker.shown = "old";
  feed(UtteranceStarted{7, 1500});
  ASSERT_EQ(host.delivered.size(), 1u);
  const auto& e = last();
  EXPECT_TRUE(is_uuid_v4(e.id));
  EXPECT_EQ(e.id, item.id);
  EXPECT_EQ(e.source, "microphone");
  EXPECT_EQ(e.state, UtteranceState::Partial);
  EXPECT_EQ(e.text, "");
  // Outputs and items count in milliseconds, delivered utterances in seconds: 1500 becomes 1.5.
  EXPECT_DOUBLE_EQ(e.start_time, 1.5);
  EXPECT_FALSE(e.end_time || e.speaker || e.word_timings || e.embedding || e.language);
  EXPECT_EQ(item.utterance_id, 7u);
  EXPECT_EQ(item.start_ms, 1500u);
  EXPECT_FALSE(tracker.shown);
  EXPECT_FALSE(item.speaker);
}

TEST_F(TentativeTracking, LockedSpeakerSeedsEveryItem) {
  lane = 1;
  // Must be set before the start is fed, because the item is expected to hold the locked speaker
  // as soon as that feed returns.
  host.locked = speaker("locked-speaker-id", "Dana");
  feed(UtteranceStarted{1, 0});
  EXPECT_EQ(last().source, "system");
  // The opening event goes out before the seed; the next one carries the hint.
  EXPECT_FALSE(last().speaker);
  EXPECT_EQ(item.speaker, host.locked);
  EXPECT_EQ(tracker.shown, "locked-speaker-id");
  // Shown and pending both begin at the locked id with a streak of 0, so a probe that names the
  // same speaker has no change to vote for.
  EXPECT_EQ(tracker.pending, "locked-speaker-id");
  EXPECT_EQ(tracker.streak, 0u);

  feed(PreviewText{"hello", {}, 1, 260});
  EXPECT_EQ(last().speaker, host.locked);

  // A candidate equal to the locked speaker only confirms it.
  vorma::testing::LogCapture logs;
  host.answers = {TentativeCandidate{speaker("locked-speaker-id"), 0.1f, "strict"},
                  TentativeCandidate{speaker("locked-speaker-id"), 0.1f, "strict"}};
  feed(SpeakerProbe{{0.1f}});
  feed(SpeakerProbe{{0.1f}});
  EXPECT_EQ(tracker.shown, "locked-speaker-id");
  EXPECT_EQ(tracker.streak, 0u);
  // The probe candidates carry no label, so finding "Dana" here proves that a confirming answer
  // leaves the stored match as it was.
  EXPECT_EQ(item.speaker->speaker_label, "Dana");
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(TentativeTracking, PreviewTextKeepsItemAndShiftsTimingsByItemStart) {
  feed(UtteranceStarted{3, 2000});
  const std::string id = *item.id;
  feed(PreviewText{"hi there", {{"hi", 100, 300}, {"there", 400, 800}}, 3, 2600});
  const auto& e = last();
  EXPECT_EQ(e.id, id);
  EXPECT_EQ(e.text, "hi there");
  EXPECT_EQ(item.text, "hi there");
  // The start stays that of the item, 2000 ms, although the preview itself was stamped 2600.
  EXPECT_DOUBLE_EQ(e.start_time, 2.0);
  EXPECT_FALSE(e.end_time);
  ASSERT_TRUE(e.word_timings);
  ASSERT_EQ(e.word_timings->size(), 2u);
  // Word times count from the item's start: 2000 + 400 ms gives 2.4 s, and 2000 + 800 ms gives 2.8
  // s.
  EXPECT_DOUBLE_EQ((*e.word_timings)[1].start_time, 2.4);
  EXPECT_DOUBLE_EQ((*e.word_timings)[1].end_time, 2.8);

  feed(PreviewText{"", {}, 3, 2860});
  // An empty word list is delivered as no timings at all, not as an empty list.
  EXPECT_FALSE(last().word_timings);
}

TEST_F(TentativeTracking, PreviewOfAnotherUtteranceBeginsNewItemWithoutSpeaker) {
  feed(UtteranceStarted{3, 2000});
  // Set directly, without probes, so that the missing speaker on the next event shows it was not
  // carried into the new item.
  set_preview_speaker(item, speaker("someone"));
  const std::string old_id = *item.id;
  feed(PreviewText{"next", {}, 4, 5200});
  EXPECT_NE(last().id, old_id);
  EXPECT_EQ(item.utterance_id, 4u);
  // Utterance 4 had no start output, so its item takes the preview's own time, 5200 ms, as its
  // start.
  EXPECT_EQ(item.start_ms, 5200u);
  EXPECT_DOUBLE_EQ(last().start_time, 5.2);
  EXPECT_FALSE(last().speaker);
}

TEST_F(TentativeTracking, PendingSegmentClampsWordsToItsEnd) {
  feed(UtteranceStarted{2, 1000});
  set_preview_speaker(item, speaker("spk"));
  // The segment runs from 1000 to 2000 ms, which limits word offsets to 1000. The second word
  // keeps its start, 900, giving 1.9 s, while its end of 1400 is cut to 1000, giving 2.0 s.
  feed(PendingSegment{"late word", {{"late", 0, 500}, {"word", 900, 1400}}, 2, 1000, 2000});
  const auto& e = last();
  EXPECT_EQ(e.state, UtteranceState::Pending);
  EXPECT_EQ(e.id, item.id);
  EXPECT_EQ(e.text, "late word");
  EXPECT_DOUBLE_EQ(e.start_time, 1.0);
  EXPECT_DOUBLE_EQ(*e.end_time, 2.0);
  EXPECT_EQ(e.speaker->speaker_id, "spk");
  ASSERT_TRUE(e.word_timings);
  EXPECT_DOUBLE_EQ((*e.word_timings)[1].start_time, 1.9);
  EXPECT_DOUBLE_EQ((*e.word_timings)[1].end_time, 2.0);
}

TEST(OffsetWordTimings, ClampAndBase) {
  const std::vector<WordTimingMs> words = {{"a", 100, 250}, {"b", 250, 300}};
  EXPECT_FALSE(offset_word_timings({}, 0, false, 0));
  // The maximum applies to the offset before the base is added. With 250, the word "b" (250 to
  // 300) shrinks to zero length at 1000 + 250 ms, so both its ends are 1.25 s.
  auto clamped = offset_word_timings(words, 1000, true, 250).value();
  EXPECT_DOUBLE_EQ(clamped[0].end_time, 1.25);
  EXPECT_DOUBLE_EQ(clamped[1].start_time, 1.25);
  EXPECT_DOUBLE_EQ(clamped[1].end_time, 1.25);
  // End before start: maximum 0 puts every word at the base.
  auto zero = offset_word_timings(words, 1000, true, 0).value();
  EXPECT_DOUBLE_EQ(zero[0].start_time, 1.0);
  // With clamping off the maximum is ignored: 0 is passed, yet the end stays at 300 ms.
  auto free = offset_word_timings(words, 0, false, 0).value();
  EXPECT_DOUBLE_EQ(free[1].end_time, 0.3);
}

TEST_F(TentativeTracking, FinishedSegmentTakesIdAndTextOfItsItem) {
  feed(UtteranceStarted{5, 0});
  feed(PreviewText{"so far", {}, 5, 520});
  FinishedSegment f;
  f.samples = {0.5f, 0.25f};
  f.word_timings = {{"so", 0, 100}};
  f.embedding = std::vector<float>{1.0f};
  f.window_start_sec = 2;
  f.window_len_sec = 3;
  f.window_ambiguous = true;
  f.language = "en";
  f.utterance_id = 5;
  f.start_ms = 10;
  f.end_ms = 900;
  // Counted before the segment is fed, so the last check can show that finishing sends nothing to
  // the host, only to the commit handoff.
  const auto delivered = host.delivered.size();
  feed(f);
  ASSERT_EQ(commit.sent.size(), 1u);
  const auto& u = commit.sent[0];
  // The test gives the segment no id or text of its own; both come from the item because the
  // utterance ids match.
  EXPECT_EQ(u.id, item.id);
  EXPECT_EQ(u.preview_text, "so far");
  EXPECT_EQ(u.samples, f.samples);
  EXPECT_EQ(u.preview_word_timings.size(), 1u);
  EXPECT_EQ(u.embedding, f.embedding);
  EXPECT_EQ(u.window_start_sec, 2u);
  EXPECT_EQ(u.window_len_sec, 3u);
  EXPECT_TRUE(u.window_ambiguous);
  EXPECT_EQ(u.language, "en");
  // Start and end come from the segment, not from the item, whose start is 0.
  EXPECT_EQ(u.start_ms, 10u);
  EXPECT_EQ(u.end_ms, 900u);
  EXPECT_EQ(host.delivered.size(), delivered);
}

TEST_F(TentativeTracking, FinishedSegmentOfOtherUtteranceGetsFreshIdAndNoText) {
  feed(UtteranceStarted{5, 0});
  feed(PreviewText{"so far", {}, 5, 520});
  // Utterance 4 finishes while 5 is being previewed. This copy lets the test show that a late
  // segment leaves the live item's id and text alone.
  const PreviewItem before = item;
  FinishedSegment f;
  f.utterance_id = 4;
  feed(f);
  ASSERT_EQ(commit.sent.size(), 1u);
  EXPECT_TRUE(is_uuid_v4(commit.sent[0].id));
  EXPECT_NE(commit.sent[0].id, item.id);
  EXPECT_EQ(commit.sent[0].preview_text, "");
  EXPECT_EQ(item.id, before.id);
  EXPECT_EQ(item.text, "so far");

  // With no item begun, the segment is still handed off under a valid id, and handling it must not
  // bring an item into being.
  PreviewItem none;
  track_tentative(FinishedSegment{}, lane, commit, none, tracker, host);
  EXPECT_TRUE(is_uuid_v4(commit.sent[1].id));
  EXPECT_FALSE(none.exists());
}

TEST_F(TentativeTracking, SplitBeginsSilentNewItemAndShiftsLaterTimings) {
  feed(UtteranceStarted{6, 1000});
  const std::string first = *item.id;
  tracker.shown = "someone";
  const auto delivered = host.delivered.size();
  // The utterance id stays 6, but the item gets a new id and a start of 4000 ms. The host hears of
  // it only with the next preview.
  feed(SegmentSplit{6, 4000});
  EXPECT_EQ(host.delivered.size(), delivered);
  EXPECT_NE(item.id, first);
  EXPECT_EQ(item.start_ms, 4000u);
  EXPECT_FALSE(tracker.shown);
  feed(PreviewText{"rest", {{"rest", 200, 600}}, 6, 5000});
  EXPECT_EQ(last().id, item.id);
  EXPECT_DOUBLE_EQ(last().start_time, 4.0);
  // Timings now count from the split: 4000 + 200 ms gives 4.2 s, where the old start would have
  // given 1.2.
  EXPECT_DOUBLE_EQ((*last().word_timings)[0].start_time, 4.2);
}

TEST_F(TentativeTracking, SpeechEndedChangesNothing) {
  feed(UtteranceStarted{1, 0});
  const PreviewItem before = item;
  const auto delivered = host.delivered.size();
  feed(SpeechEnded{500});
  EXPECT_EQ(item.id, before.id);
  EXPECT_EQ(host.delivered.size(), delivered);
}

// Probe answers: "X"/"Y" name a candidate, "none" no candidate, "skip" no answer.
struct ProbeCase {
  // Becomes part of the test's name, so it must be unique in the suite and hold only letters and
  // digits.
  const char* name;
  std::vector<std::string> answers;
  std::string shown_after_each; // "-" for no hint
  // One line for each change of the shown hint, whether set or cleared. First votes and
  // confirmations log nothing.
  std::size_t log_lines;
};

// Uses WithParamInterface because the fixture already derives from ::testing::Test; TestWithParam
// would add a second Test base.
class ProbeSequence : public TentativeTracking, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeSequence, HintChangesOnlyAfterTwoAgreeingAnswers) {
  vorma::testing::LogCapture logs;
  feed(UtteranceStarted{1, 0});
  std::string trace;
  for (const auto& a : GetParam().answers) {
    if (a == "none")
      host.answers.push_back(NoCandidate{});
    else if (a == "skip")
      host.answers.push_back(NoAnswer{});
    else
      host.answers.push_back(TentativeCandidate{speaker(a), std::nullopt, "t"});
    // Each round queues one answer and uses it up, so the script is empty again before the next
    // one.
    feed(SpeakerProbe{{0.0f}});
    if (!trace.empty()) trace += ",";
    trace += tracker.shown.value_or("-");
    // The tracker's shown id and the speaker on the item must change together, so they are
    // compared after each answer.
    EXPECT_EQ(item.speaker ? item.speaker->speaker_id : "-", tracker.shown.value_or("-"));
  }
  EXPECT_EQ(trace, GetParam().shown_after_each);
  EXPECT_EQ(logs.lines().size(), GetParam().log_lines);
}

// A change needs two agreeing answers in a row. For X, Y, Y, the first Y replaces X as pending and
// the second makes it shown. For X, X, Y, none, none, the first "none" replaces the vote for Y and
// the second clears X, giving two log lines. A skipped answer leaves the vote standing, while
// "none" with no hint shown discards it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeSequence,
    ::testing::Values(ProbeCase{"NewCandidateReplacesPending", {"X", "Y", "Y"}, "-,-,Y", 1},
                      ProbeCase{"AlternatingNeverChanges", {"X", "Y", "X", "Y"}, "-,-,-,-", 0},
                      ProbeCase{"MatchOfShownConfirms", {"X", "X", "none", "X"}, "-,X,X,X", 1},
                      ProbeCase{"TwoNoneClearHint", {"X", "X", "none", "none"}, "-,X,X,-", 2},
                      ProbeCase{"NoAnswerIsDropped", {"X", "skip", "X"}, "-,-,X", 1},
                      ProbeCase{"NoneWhilePendingChangeCountsOnce",
                                {"X", "X", "Y", "none", "none"},
                                "-,X,X,X,-",
                                2},
                      ProbeCase{"NoneWithoutHintResetsPending", {"X", "none", "X"}, "-,-,-", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TentativeTracking, MatchOfShownHintResetsPendingStreak) {
  feed(UtteranceStarted{1, 0});
  for (auto* id : {"X", "X", "none", "X"})
    host.answers.push_back(std::string(id) == "none"
                               ? TentativeAnswer{NoCandidate{}}
                               : TentativeAnswer{TentativeCandidate{speaker(id), {}, "t"}});
  for (int i = 0; i < 4; ++i)
    feed(SpeakerProbe{{0.0f}});
  EXPECT_EQ(tracker.shown, "X");
  EXPECT_EQ(tracker.pending, "X");
  // The single "none" had opened a vote to clear the hint. The last X agrees with what is shown,
  // so that vote is dropped and pending returns to X.
  EXPECT_EQ(tracker.streak, 0u);
  // The host is asked with the hint as it stood before its answer: the second question still says
  // "-", although that answer makes X shown.
  EXPECT_EQ(host.shown_asked, (std::vector<std::string>{"-", "-", "X", "X"}));
}

TEST_F(TentativeTracking, LogsPreviewAndClearLines) {
  vorma::testing::LogCapture logs;
  feed(UtteranceStarted{1, 0});
  const auto alice = speaker("0f1e2d3c-4b5a-4678-9abc-def012345678", "Alice");
  // Three pairs of agreeing answers set a hint, clear it and set another, so six probes give three
  // lines.
  host.answers = {TentativeCandidate{alice, 0.123456f, "strict"},
                  TentativeCandidate{alice, 0.123456f, "strict"},
                  NoCandidate{},
                  NoCandidate{},
                  TentativeCandidate{speaker("short"), std::nullopt, "loose"},
                  TentativeCandidate{speaker("short"), std::nullopt, "loose"}};
  for (int i = 0; i < 6; ++i)
    feed(SpeakerProbe{{0.0f}});
  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 3u);
  // The id is cut to its first eight characters and the distance rounded to four decimals,
  // 0.123456 to 0.1235.
  EXPECT_EQ(lines[0].message,
            "tentative[microphone]: previewing Alice (id=0f1e2d3c) via strict tier @ dist 0.1235");
  EXPECT_EQ(lines[0].level, log::Level::Info);
  EXPECT_EQ(lines[1].message, "tentative[microphone]: cleared preview hint");
  // A missing label prints as "?", a missing distance drops the "@ dist" part, and an id under
  // eight characters is printed whole.
  EXPECT_EQ(lines[2].message, "tentative[microphone]: previewing ? (id=short) via loose tier");
  EXPECT_EQ(item.speaker->speaker_id, "short");
}

TEST_F(TentativeTracking, NewHintReachesFrontEndWithNextEvent) {
  feed(UtteranceStarted{1, 0});
  host.answers = {TentativeCandidate{speaker("X", "Xi"), {}, "t"},
                  TentativeCandidate{speaker("X", "Xi"), {}, "t"}};
  feed(SpeakerProbe{{0.0f}});
  feed(SpeakerProbe{{0.0f}});
  // The second probe put the match on the item; this preview is the first event after it and has
  // to carry the label and colour.
  feed(PreviewText{"words", {}, 1, 520});
  ASSERT_TRUE(last().speaker);
  EXPECT_EQ(last().speaker->speaker_label, "Xi");
  EXPECT_EQ(last().speaker->speaker_color, 3);
}

} // namespace
} // namespace vorma::engine
