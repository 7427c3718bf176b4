/*
 * Tests the path from a probe embedding to a speaker verdict, starting at the bare decision rules
 * and ending with payloads and name tables. Candidates go one at a time into a BestTwo tracker,
 * decide_match judges the two nearest under a mode, and the tests on a filled matcher hold cached
 * entries and transient references to the same limits. An empty MatchDecision stands for a
 * rejection. The order of the bank matters, since ties go to the earlier entry. Log tests open
 * their capture after filling the bank, so that only lines from the call under test are counted.
 */
#include "app/speaker/matcher_scoring.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/speaker/testing/core_fixture.h"
#include "app/transcript/segments.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {
namespace {

using testing::core::at_distance;
using testing::core::cached;
using testing::core::exact_distances;
using testing::core::fill;
using testing::core::probe;

// Infinity doubles as a flag: the loop over the rule cases asks isfinite and then offers only one
// candidate.
constexpr float kNone = std::numeric_limits<float>::infinity(); // no runner-up
// The four ids differ within their first eight characters. Log lines print just that part, so
// id=aaaaaaaa in an expected line can mean only this speaker.
const std::string kAnn = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kBob = "bbbbbbbb-0000-4000-8000-000000000002";
const std::string kCay = "cccccccc-0000-4000-8000-000000000003";
const std::string kDee = "dddddddd-0000-4000-8000-000000000004";

// Gives the neighbouring float towards zero, so below(0.40f) is the largest float under the
// threshold. It needs a positive x, because at zero nextafter returns zero itself.
float below(float x) { return std::nextafter(x, 0.0f); }
// Steps upward only while x is under 2; at 2 it would return x unchanged and beyond that it would
// step down.
float above(float x) { return std::nextafter(x, 2.0f); }

std::string mode_name(MatchMode mode) {
  switch (mode) {
  case MatchMode::Strict: return "strict";
  case MatchMode::Normal: return "normal";
  case MatchMode::ShortProbe: return "shortProbe";
  }
  // Reached only when mode holds a value not listed above; without it control would run off the
  // end of a function that must return a string.
  return "?";
}

// One row of the decision table. An empty rule means a rejection, and the loop then compares the
// whole decision with a default one.
struct RuleCase {
  MatchMode mode;
  float best;
  float runner_up; // kNone: no runner-up
  std::optional<MatchRule> rule;
  // Rows that leave this out expect the flag clear. That includes ShortProbe rows accepted by the
  // flat rule: the flag marks a match that needed the looser limits, not the mode it ran in.
  bool short_probe = false;
};

std::string describe(const RuleCase& c) {
  return fmt::format("{} best={} runner-up={}", mode_name(c.mode), c.best, c.runner_up);
}

// The acceptance regions at their exact single-precision edges.
TEST(MatchRules, AcceptanceRegions) {
  using enum MatchMode;
  // Normal accepts flat below 0.40. From there up to 0.5 it needs a runner-up at least 0.25
  // farther away: 0.42 against 0.70 has a gap of 0.28 and passes, 0.42 against 0.60 has 0.18 and
  // fails. Strict knows the flat rule alone, so even 0.42 against 0.90 is rejected.
  const auto flat = MatchRule::Flat, margin = MatchRule::Margin;
  // ShortProbe raises the margin ceiling to 0.6 and also accepts a lone speaker from 0.40 up to,
  // but not including, 0.50. Once a runner-up exists the gap of 0.25 is required again, so 0.45
  // passes alone and fails against 0.60. The rows with 0.4375 and 0.6875 use 7/16 and 11/16, which
  // a float holds exactly, so their gap is 0.25 without rounding.
  const std::vector<RuleCase> cases = {
      {Normal, 0.39f, kNone, flat},
      {Normal, below(0.40f), kNone, flat},
      {Normal, 0.40f, kNone, {}}, // the threshold is strict
      {Normal, 0.42f, 0.70f, margin},
      {Normal, 0.42f, 0.60f, {}},
      {Normal, 0.42f, kNone, {}},
      {Normal, 0.4375f, 0.6875f, margin}, // a gap of exactly 0.25 passes
      {Normal, 0.4375f, below(0.6875f), {}},
      {Normal, 0.40f, 0.65f, {}},    // decimal values: the gap is just under 0.25
      {Normal, 0.5f, 0.75f, margin}, // the ceiling is inclusive
      {Normal, above(0.5f), 0.9f, {}},
      {Normal, 0.30f, 0.30f, flat}, // a tie: only the threshold can accept
      {Normal, 0.45f, 0.45f, {}},
      {Strict, 0.39f, kNone, flat},
      {Strict, 0.39f, 0.40f, flat},
      {Strict, 0.40f, kNone, {}},
      {Strict, 0.42f, 0.90f, {}},
      {ShortProbe, 0.45f, kNone, margin, true},
      {ShortProbe, 0.45f, 0.60f, {}},
      {ShortProbe, 0.55f, 0.85f, margin, true},
      {ShortProbe, 0.38f, 0.40f, flat, false},
      {ShortProbe, below(0.40f), 0.41f, flat, false},
      {ShortProbe, 0.40f, kNone, margin, true}, // the floor is inclusive
      {ShortProbe, 0.40f, 0.45f, {}},
      {ShortProbe, 0.40f, 0.65f, {}},
      {ShortProbe, below(0.50f), kNone, margin, true},
      {ShortProbe, 0.50f, kNone, {}},
      {ShortProbe, 0.6f, 0.875f, margin, true},
      {ShortProbe, above(0.6f), 0.95f, {}},
  };
  for (const auto& c : cases) {
    // Each row needs its own tracker, since a smaller distance left from an earlier row would stay
    // in the lead.
    BestTwo tracker;
    consider_candidate(tracker, kAnn, "Ann", c.best);
    // Infinity is not offered as a candidate: the lone-speaker rows need a tracker whose second
    // place was never filled, not one that holds a huge distance.
    if (std::isfinite(c.runner_up)) consider_candidate(tracker, kBob, "Bob", c.runner_up);
    const MatchDecision d = decide_match(tracker, c.mode);
    EXPECT_EQ(d.match_rule, c.rule) << describe(c);
    EXPECT_EQ(d.short_probe, c.short_probe) << describe(c);
    // A rejection carries nothing over from the tracker. Even the nearest speaker and its distance
    // are dropped, so callers can't mistake a near-miss for a match.
    if (!c.rule) {
      EXPECT_EQ(d, MatchDecision{}) << describe(c);
      continue;
    }
    EXPECT_EQ(d.speaker_id, kAnn) << describe(c);
    // Exact equality is intended, because the distance passes through tracker and decision without
    // any arithmetic.
    EXPECT_EQ(d.distance, c.best) << describe(c);
    if (std::isfinite(c.runner_up)) {
      EXPECT_EQ(d.runner_up_speaker_id, kBob) << describe(c);
      EXPECT_EQ(d.runner_up_label, "Bob") << describe(c);
      EXPECT_EQ(d.runner_up_distance, c.runner_up) << describe(c);
      // The expected value is the same float subtraction, so it must agree to the last bit; a
      // margin computed in double could differ.
      EXPECT_EQ(d.margin, c.runner_up - c.best) << describe(c);
    } else {
      EXPECT_FALSE(d.runner_up_speaker_id || d.runner_up_distance || d.margin) << describe(c);
    }
  }
}

// Both comparisons in the tracker are strict. After a and b it holds b at 0.3 and a at 0.5; c does
// not beat b but pushes a out of second place, and from then on neither d nor e is smaller than
// the 0.3 held there.
TEST(MatchRules, TrackerKeepsTheEarlierOfEqualDistances) {
  BestTwo tracker;
  consider_candidate(tracker, "a", std::nullopt, 0.5f);
  consider_candidate(tracker, "b", "B", 0.3f);
  consider_candidate(tracker, "c", std::nullopt, 0.3f); // equal to best: second
  consider_candidate(tracker, "d", std::nullopt, 0.3f); // equal to second: ignored
  consider_candidate(tracker, "e", std::nullopt, 0.9f);
  EXPECT_EQ(tracker.best.speaker_id, "b");
  EXPECT_EQ(tracker.best.label, "B");
  EXPECT_EQ(tracker.second.speaker_id, "c");
  EXPECT_EQ(tracker.second.label, std::nullopt);
  EXPECT_EQ(tracker.second.distance, 0.3f);
  // ShortProbe is the mode that accepts a lone speaker most readily, so an untouched tracker being
  // rejected here shows that no candidate is not taken for a very good one.
  EXPECT_EQ(decide_match(BestTwo{}, MatchMode::ShortProbe), MatchDecision{});
}

// The same rules end to end, from embeddings at chosen distances.
TEST(MatchSegment, DecisionsFromEmbeddings) {
  struct Case {
    MatchMode mode;
    double best, runner_up; // runner_up < 0: Ann alone
    std::optional<MatchRule> rule;
    bool short_probe;
  };
  using enum MatchMode;
  // These rows stay clear of the exact limits, because distances computed from embeddings carry
  // rounding errors. The edges themselves are tested on the bare rules and with the sixteenths
  // further down.
  const std::vector<Case> cases = {
      {Normal, 0.39, -1, MatchRule::Flat, false},
      {Normal, 0.42, 0.70, MatchRule::Margin, false},
      {Normal, 0.42, 0.60, {}, false},
      {Normal, 0.42, -1, {}, false},
      {Strict, 0.42, 0.90, {}, false},
      {ShortProbe, 0.45, -1, MatchRule::Margin, true},
      {ShortProbe, 0.45, 0.60, {}, false},
      {ShortProbe, 0.55, 0.85, MatchRule::Margin, true},
      {ShortProbe, 0.38, 0.40, MatchRule::Flat, false},
  };
  for (const auto& c : cases) {
    SpeakerMatcher matcher;
    std::vector<CachedSpeaker> bank{cached(kAnn, "Ann", {at_distance(c.best)})};
    // Bob is left out altogether rather than placed far away. A distant Bob would supply a wide
    // gap, and the lone 0.42 that must be rejected in Normal mode would then pass by margin.
    if (c.runner_up >= 0) bank.push_back(cached(kBob, "Bob", {at_distance(c.runner_up)}));
    fill(matcher, bank);
    const auto d = match_segment(matcher, probe(), c.mode);
    const auto what = fmt::format("{} {} {}", mode_name(c.mode), c.best, c.runner_up);
    EXPECT_EQ(d.match_rule, c.rule) << what;
    EXPECT_EQ(d.short_probe, c.short_probe) << what;
    EXPECT_EQ(d.speaker_id.has_value(), c.rule.has_value()) << what;
    // The distance is empty on a rejection, so it may be dereferenced only after this check.
    if (d.distance) {
      EXPECT_NEAR(*d.distance, c.best, 1e-6) << what;
    }
  }
}

// Sixteenths are exact in binary floating point: 11/16 minus 7/16 is 0.25 with no rounding, so a
// limit that is inclusive can be told from one that is not, and the results can be compared
// without a tolerance.
TEST(MatchSegment, ExactGapAndCeilingAreInclusive) {
  struct Case {
    int best, runner_up; // sixteenths
  };
  // 7/16 and 11/16: a gap of exactly 0.25; 8/16 and 12/16: the ceiling 0.5.
  for (const Case c : {Case{7, 11}, Case{8, 12}}) {
    // The references come together with a probe of their own, and the match below has to use that
    // one instead of the probe() of the other tests.
    auto bank = exact_distances({c.best, c.runner_up});
    SpeakerMatcher matcher;
    // Bob, the farther speaker, goes in first, so Ann can win only through her distance and not
    // through her place in the bank.
    fill(matcher,
         {cached(kBob, "Bob", {bank.references[1]}), cached(kAnn, "Ann", {bank.references[0]})});
    const auto d = match_segment(matcher, bank.probe, MatchMode::Normal);
    EXPECT_EQ(d.speaker_id, kAnn) << c.best;
    EXPECT_EQ(d.match_rule, MatchRule::Margin) << c.best;
    EXPECT_EQ(d.distance, static_cast<float>(c.best) / 16) << c.best;
    EXPECT_EQ(d.margin, 0.25f) << c.best;
  }
}

TEST(MatchSegment, SpeakerDistanceIsTheNearestReference) {
  SpeakerMatcher matcher;
  // Ann counts with 0.2, the smallest of her three distances. Their mean of about 0.57 would hand
  // the match to Bob at 0.3, and the nearest one stands in the middle so that taking just the
  // first or the last reference would fail too.
  fill(matcher, {cached(kAnn, "Ann", {at_distance(0.9), at_distance(0.2), at_distance(0.6)}),
                 cached(kBob, std::nullopt, {at_distance(0.3)})});
  const auto d = match_segment(matcher, probe(), MatchMode::Strict);
  EXPECT_EQ(d.speaker_id, kAnn);
  EXPECT_NEAR(*d.distance, 0.2, 1e-6);
  EXPECT_EQ(d.runner_up_speaker_id, kBob);
  EXPECT_EQ(d.runner_up_label, std::nullopt);
  EXPECT_NEAR(*d.margin, 0.1, 1e-6);
}

TEST(MatchSegment, EqualDistancesFavourTheEarlierEntry) {
  SpeakerMatcher matcher;
  // Bob comes first although Ann's id sorts before his, so breaking the tie by id would fail the
  // test.
  fill(matcher, {cached(kBob, "Bob", {at_distance(0.3)}), cached(kAnn, "Ann", {at_distance(0.3)})});
  const auto d = match_segment(matcher, probe(), MatchMode::Normal);
  EXPECT_EQ(d.speaker_id, kBob);
  EXPECT_EQ(d.runner_up_speaker_id, kAnn);
  EXPECT_EQ(d.margin, 0.0f);
  // With a margin of 0 the margin rule could not accept; the match stands because 0.3 is under the
  // flat threshold of 0.40.
  EXPECT_EQ(d.match_rule, MatchRule::Flat);
}

TEST(MatchSegment, NothingToMatchIsARejection) {
  SpeakerMatcher empty;
  EXPECT_EQ(match_segment(empty, probe(), MatchMode::Normal), MatchDecision{});
  SpeakerMatcher no_refs;
  // An entry without references has no distance to offer, so it is passed over instead of counting
  // as a speaker at some default distance.
  fill(no_refs, {CachedSpeaker{kAnn, {}, "Ann"}});
  EXPECT_EQ(match_segment(no_refs, probe(), MatchMode::ShortProbe), MatchDecision{});
  SpeakerMatcher matcher;
  // Ann lies at distance 0 from the usual probe, so the rejection below can come only from the
  // probe's different length.
  fill(matcher, {cached(kAnn, "Ann", {at_distance(0.0)})});
  // A probe of another length is 1.0 from everything.
  EXPECT_EQ(match_segment(matcher, std::vector<float>{1, 0, 0}, MatchMode::Normal),
            MatchDecision{});
}

TEST(MatchSegment, LogsTheVerdict) {
  struct Case {
    MatchMode mode;
    double best, runner_up;
    std::string line;
  };
  // The printed threshold belongs to the mode, 0.50 for ShortProbe and 0.40 otherwise, even where
  // the margin rule accepted a distance beyond it. A gap is printed only when there is a
  // runner-up. Flat matches name no rule, a margin match says via=margin, and a lone short probe
  // says via=short although its decision reports the Margin rule.
  const std::vector<Case> cases = {
      {MatchMode::Normal, 0.39, -1,
       "Matched speaker: Ann (id=aaaaaaaa) distance=0.3900 threshold=0.4000 pool=1"},
      {MatchMode::Normal, 0.42, 0.70,
       "Matched speaker: Ann (id=aaaaaaaa) distance=0.4200 threshold=0.4000 gap=0.2800 "
       "via=margin pool=2"},
      {MatchMode::ShortProbe, 0.45, -1,
       "Matched speaker: Ann (id=aaaaaaaa) distance=0.4500 threshold=0.5000 via=short pool=1"},
      {MatchMode::Strict, 0.2, 0.3,
       "Matched speaker: Ann (id=aaaaaaaa) distance=0.2000 threshold=0.4000 gap=0.1000 pool=2"},
      {MatchMode::Normal, 0.42, 0.60, "No speaker match within threshold=0.4000 (pool=2)"},
      {MatchMode::ShortProbe, 0.9, -1, "No speaker match within threshold=0.5000 (pool=1)"},
  };
  for (const auto& c : cases) {
    SpeakerMatcher matcher;
    std::vector<CachedSpeaker> bank{cached(kAnn, "Ann", {at_distance(c.best)})};
    if (c.runner_up >= 0) bank.push_back(cached(kBob, "Bob", {at_distance(c.runner_up)}));
    fill(matcher, bank);
    // At Info level the debug lines per entry stay out of the capture, so exactly one line is
    // expected, whether the probe matched or not.
    vorma::testing::LogCapture logs(log::Level::Info);
    match_segment(matcher, probe(), c.mode);
    const auto lines = logs.lines();
    // A fatal check, because the lines below read the first element, which must exist.
    ASSERT_EQ(lines.size(), 1u) << c.line;
    EXPECT_EQ(lines[0].message, c.line);
    EXPECT_EQ(lines[0].level, log::Level::Info);
    EXPECT_EQ(lines[0].target, "vorma_app::speaker::matcher_scoring");
  }
}

TEST(MatchSegment, UnlabelledMatchIsLoggedAsQuestionMark) {
  SpeakerMatcher matcher;
  fill(matcher, {cached(kAnn, std::nullopt, {at_distance(0.1)})});
  vorma::testing::LogCapture logs(log::Level::Info);
  match_segment(matcher, probe(), MatchMode::Normal);
  EXPECT_TRUE(logs.contains("Matched speaker: ? (id=aaaaaaaa) distance=0.1000"));
}

// Keeps the order in which the lines were captured, so comparing the result also checks their
// sequence.
std::vector<std::string> debug_lines(const vorma::testing::LogCapture& logs) {
  std::vector<std::string> out;
  for (const auto& line : logs.lines())
    if (line.level == log::Level::Debug) out.push_back(line.message);
  return out;
}

// In Normal mode a near-miss line appears when the best distance misses the flat threshold but
// lies within the margin ceiling, and the gap is too small or absent. So 0.42 against 0.60 reports
// gap=0.1800 and a lone 0.42 reports gap=none, while 0.55 is beyond the ceiling and stays silent.
// Strict has no margin rule to miss, and an accepted match has missed nothing.
TEST(ScoreSpeakers, DebugLinesPerEntryAndNearMiss) {
  struct Case {
    std::string name;
    MatchMode mode;
    double best, runner_up;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"gap too small",
       MatchMode::Normal,
       0.42,
       0.60,
       {"  vs Ann (aaaaaaaa): distance=0.4200 (threshold=0.4000)",
        "  vs Bob (bbbbbbbb): distance=0.6000 (threshold=0.4000)",
        "  margin near-miss: Ann (aaaaaaaa) best=0.4200 gap=0.1800 (need >= 0.25)"}},
      {"no runner-up",
       MatchMode::Normal,
       0.42,
       -1,
       {"  vs Ann (aaaaaaaa): distance=0.4200 (threshold=0.4000)",
        "  margin near-miss: Ann (aaaaaaaa) best=0.4200 gap=none (need >= 0.25)"}},
      {"short probe near-miss",
       MatchMode::ShortProbe,
       0.45,
       0.60,
       {"  vs Ann (aaaaaaaa): distance=0.4500 (threshold=0.5000)",
        "  vs Bob (bbbbbbbb): distance=0.6000 (threshold=0.5000)",
        "  margin near-miss: Ann (aaaaaaaa) best=0.4500 gap=0.1500 (need >= 0.25)"}},
      {"strict has no near-miss",
       MatchMode::Strict,
       0.42,
       0.90,
       {"  vs Ann (aaaaaaaa): distance=0.4200 (threshold=0.4000)",
        "  vs Bob (bbbbbbbb): distance=0.9000 (threshold=0.4000)"}},
      {"beyond the ceiling is no near-miss",
       MatchMode::Normal,
       0.55,
       -1,
       {"  vs Ann (aaaaaaaa): distance=0.5500 (threshold=0.4000)"}},
      {"an accepted match is no near-miss",
       MatchMode::Normal,
       0.42,
       0.70,
       {"  vs Ann (aaaaaaaa): distance=0.4200 (threshold=0.4000)",
        "  vs Bob (bbbbbbbb): distance=0.7000 (threshold=0.4000)"}},
  };
  for (const auto& c : cases) {
    SpeakerMatcher matcher;
    std::vector<CachedSpeaker> bank{cached(kAnn, "Ann", {at_distance(c.best)})};
    if (c.runner_up >= 0) bank.push_back(cached(kBob, "Bob", {at_distance(c.runner_up)}));
    fill(matcher, bank);
    vorma::testing::LogCapture logs(log::Level::Debug);
    score_speakers(matcher, probe(), {}, c.mode);
    EXPECT_EQ(debug_lines(logs), c.lines) << c.name;
    // With the debug lines already compared, an equal total proves that no line of another level
    // was written. Unlike match_segment, score_speakers leaves the verdict unlogged.
    EXPECT_EQ(logs.lines().size(), c.lines.size()) << c.name << ": no info line";
  }
}

TEST(ScoreSpeakers, NoDebugLinesWhenDebugIsOff) {
  SpeakerMatcher matcher;
  // At Debug level 0.42 would give both an entry line and a near-miss line, so an empty capture
  // shows that the level is respected.
  fill(matcher, {cached(kAnn, "Ann", {at_distance(0.42)})});
  vorma::testing::LogCapture logs(log::Level::Info);
  score_speakers(matcher, probe(), {}, MatchMode::Normal);
  EXPECT_TRUE(logs.lines().empty());
}

TEST(ScoreSpeakers, TransientReferences) {
  const auto transient = [](std::string id, double distance, std::optional<std::string> label) {
    return TransientReference{std::move(id), at_distance(distance), std::move(label)};
  };
  // Transient references are merged by speaker before the decision. For a cached speaker they can
  // lower the distance but leave the cached label alone. The transients of an uncached speaker
  // form one extra candidate: Cay at 0.8 and later at 0.05 counts with 0.05, yet keeps the label
  // given first.
  struct Case {
    std::string name;
    std::vector<TransientReference> transients;
    std::optional<std::string> winner;
    double distance;
    std::optional<std::string> label;
  };
  // The bank: Ann at 0.7, Bob at 0.3.
  const std::vector<Case> cases = {
      {"none", {}, kBob, 0.3, "Bob"},
      {"a closer transient lowers a cached speaker",
       {transient(kAnn, 0.1, "ignored")},
       kAnn,
       0.1,
       "Ann"},
      {"a farther transient changes nothing",
       {transient(kAnn, 0.9, std::nullopt)},
       kBob,
       0.3,
       "Bob"},
      {"an uncached speaker can win", {transient(kCay, 0.2, "Cay")}, kCay, 0.2, "Cay"},
      {"an uncached speaker's nearest transient counts, with its first label",
       {transient(kCay, 0.8, "Cay"), transient(kDee, 0.9, "Dee"), transient(kCay, 0.05, "Later")},
       kCay,
       0.05,
       "Cay"},
  };
  for (const auto& c : cases) {
    SpeakerMatcher matcher;
    fill(matcher,
         {cached(kAnn, "Ann", {at_distance(0.7)}), cached(kBob, "Bob", {at_distance(0.3)})});
    const auto d = score_speakers(matcher, probe(), c.transients, MatchMode::Normal);
    EXPECT_EQ(d.speaker_id, c.winner) << c.name;
    EXPECT_EQ(d.label, c.label) << c.name;
    // A decision is expected in every row, since Bob at 0.3 is accepted even when the transients
    // do not help; the check also guards the dereference that follows.
    ASSERT_TRUE(d.distance) << c.name;
    EXPECT_NEAR(*d.distance, c.distance, 1e-6) << c.name;
  }
}

TEST(ScoreSpeakers, TransientCandidatesAreLoggedAsNewSpeakers) {
  SpeakerMatcher matcher;
  fill(matcher, {cached(kAnn, "Ann", {at_distance(0.7)})});
  // Ann's transient at 0.6 beats her cached 0.7, so her line must show the lowered distance and no
  // transient mark. Cay is not in the bank, so her line follows the cached entries and carries the
  // mark.
  const std::vector<TransientReference> transients{{kAnn, at_distance(0.6), std::nullopt},
                                                   {kCay, at_distance(0.2), std::nullopt}};
  vorma::testing::LogCapture logs(log::Level::Debug);
  // This function takes the locked contents instead of the matcher. The guard from lock() is a
  // temporary that lives to the end of the full expression, so it covers the whole call.
  const auto d = score_against_references(*matcher.lock(), probe(), transients, MatchMode::Normal);
  EXPECT_EQ(d.speaker_id, kCay);
  EXPECT_EQ(d.runner_up_speaker_id, kAnn);
  EXPECT_EQ(debug_lines(logs),
            (std::vector<std::string>{
                "  vs Ann (aaaaaaaa): distance=0.6000 (threshold=0.4000)",
                "  vs ? (cccccccc) [transient, new speaker]: distance=0.2000 (threshold=0.4000)"}));
}

TEST(NearestSpeaker, BestWithRunnerUpDistance) {
  struct Case {
    std::string name;
    std::vector<double> distances; // Ann, Bob, Cay, Dee in order; < 0: no references
    std::optional<std::string> best;
    double distance;
    std::optional<double> runner_up;
  };
  // No threshold applies, so Ann alone at 0.9 is still returned. For 0.5, 0.3, 0.4 Bob takes the
  // lead and pushes 0.5 into second place, which Cay then lowers to 0.4.
  const std::vector<Case> cases = {
      {"empty", {}, std::nullopt, 0, std::nullopt},
      {"only entries without references", {-1, -1}, std::nullopt, 0, std::nullopt},
      {"alone", {0.9}, kAnn, 0.9, std::nullopt},
      {"later entry lowers the runner-up", {0.5, 0.3, 0.4}, kBob, 0.3, 0.4},
      {"old best becomes runner-up", {0.5, 0.3, 0.8}, kBob, 0.3, 0.5},
      {"equal to best: earlier wins, runner-up equal", {0.3, 0.3}, kAnn, 0.3, 0.3},
      {"entries without references are skipped", {-1, 0.6, -1, 0.7}, kBob, 0.6, 0.7},
  };
  const std::vector<std::string> ids{kAnn, kBob, kCay, kDee};
  for (const auto& c : cases) {
    SpeakerMatcher matcher;
    std::vector<CachedSpeaker> bank;
    // Distances are paired with ids by position, so a row can hold at most four of them.
    for (std::size_t i = 0; i < c.distances.size(); ++i)
      bank.push_back(c.distances[i] < 0 ? CachedSpeaker{ids[i], {}, "x"}
                                        : cached(ids[i], "L" + ids[i].substr(0, 1),
                                                 {at_distance(c.distances[i])}));
    fill(matcher, bank);
    const auto got = nearest_speaker(matcher, probe());
    ASSERT_EQ(got.has_value(), c.best.has_value()) << c.name;
    // The assertion above has already shown that a result is missing only where the row expects
    // none.
    if (!got) continue;
    EXPECT_EQ(got->speaker_id, *c.best) << c.name;
    // Labels are built from the id, such as La for Ann, so a label taken from another entry than
    // the id is noticed.
    EXPECT_EQ(got->label, "L" + c.best->substr(0, 1)) << c.name;
    EXPECT_NEAR(got->distance, c.distance, 1e-6) << c.name;
    ASSERT_EQ(got->runner_up_distance.has_value(), c.runner_up.has_value()) << c.name;
    ASSERT_EQ(got->margin.has_value(), c.runner_up.has_value()) << c.name;
    if (c.runner_up) {
      EXPECT_NEAR(*got->runner_up_distance, *c.runner_up, 1e-6) << c.name;
      // Exact, because both sides are the same subtraction of the returned values; only the
      // distances themselves need a tolerance.
      EXPECT_EQ(*got->margin, *got->runner_up_distance - got->distance) << c.name;
    }
  }
}

TEST(NearestInList, OnlyAllowedSpeakersWithoutThreshold) {
  SpeakerMatcher matcher;
  // Ann is by far the nearest but is missing from several lists, so Bob winning there proves that
  // the list filters the bank. Bob and Dee tie at 0.9, a distance that no mode accepts, which
  // shows that no limit is applied.
  fill(matcher, {cached(kAnn, "Ann", {at_distance(0.1)}), CachedSpeaker{kCay, {}, "Cay"},
                 cached(kBob, "Bob", {at_distance(0.9)}), cached(kDee, "Dee", {at_distance(0.9)})});
  struct Case {
    std::vector<std::string> allowed;
    std::optional<std::string> speaker;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},          {{kCay}, std::nullopt}, // no references
      {{"unknown"}, std::nullopt}, {{kBob}, kBob},
      {{kDee, kBob}, kBob}, // a tie goes to the earlier entry, not the list's order
      {{kDee, kAnn, kBob}, kAnn},
  };
  for (const auto& c : cases) {
    const auto d = nearest_in_list(matcher, probe(), c.allowed);
    EXPECT_EQ(d.speaker_id, c.speaker) << c.allowed.size();
    if (!c.speaker) {
      EXPECT_EQ(d, MatchDecision{});
      continue;
    }
    EXPECT_EQ(d.label, c.speaker == kAnn ? "Ann" : "Bob");
    EXPECT_TRUE(d.distance);
    // The result is a forced choice among the allowed speakers, not a judged match, so no rule,
    // runner-up or margin may be reported.
    EXPECT_FALSE(d.runner_up_speaker_id || d.runner_up_distance || d.margin || d.match_rule ||
                 d.short_probe);
  }
  EXPECT_NEAR(*nearest_in_list(matcher, probe(), std::vector{kBob}).distance, 0.9, 1e-6);
}

TEST(RankCachedSpeakers, NearestFirstAndStableOnTies) {
  SpeakerMatcher matcher;
  // Bob and Dee share 0.2 and keep their bank order, then Ann and Cay follow at 0.5 in theirs. The
  // entry without references has no distance and is left out of the ranking.
  fill(matcher, {cached(kAnn, "Ann", {at_distance(0.5)}), cached(kBob, "Bob", {at_distance(0.2)}),
                 CachedSpeaker{"nobody", {}, std::nullopt}, cached(kCay, "Cay", {at_distance(0.5)}),
                 cached(kDee, "Dee", {at_distance(0.2)})});
  std::vector<std::string> order;
  for (const auto& ranked : rank_cached_speakers(matcher, probe()))
    order.push_back(ranked.speaker_id);
  EXPECT_EQ(order, (std::vector<std::string>{kBob, kDee, kAnn, kCay}));
  SpeakerMatcher empty;
  EXPECT_TRUE(rank_cached_speakers(empty, probe()).empty());
}

TEST(DistanceToSpeaker, CachedAndTransient) {
  SpeakerMatcher matcher;
  fill(matcher,
       {cached(kAnn, "Ann", {at_distance(0.6), at_distance(0.4)}), CachedSpeaker{kCay, {}, "Cay"}});
  const TransientReference ann_close{kAnn, at_distance(0.1), std::nullopt};
  const TransientReference ann_far{kAnn, at_distance(0.9), std::nullopt};
  const TransientReference bob{kBob, at_distance(0.2), std::nullopt};
  const TransientReference cay{kCay, at_distance(0.3), std::nullopt};
  struct Case {
    std::string name;
    std::string speaker;
    // Null means that there is no transient. Otherwise it points at one of the locals above, which
    // have to outlive the table.
    const TransientReference* transient;
    bool use;
    std::optional<double> expected;
  };
  // A transient counts only if its use is switched on and it belongs to the speaker asked for. It
  // can then stand in for missing references, as for Bob and Cay, or lower the cached minimum;
  // when neither source gives a distance the result is empty, not a large number.
  const std::vector<Case> cases = {
      {"nearest reference", kAnn, nullptr, true, 0.4},
      {"closer transient", kAnn, &ann_close, true, 0.1},
      {"farther transient", kAnn, &ann_far, true, 0.4},
      {"transient not used", kAnn, &ann_close, false, 0.4},
      {"another speaker's transient", kAnn, &bob, true, 0.4},
      {"unknown speaker", kBob, nullptr, true, std::nullopt},
      {"unknown speaker, own transient", kBob, &bob, true, 0.2},
      {"unknown speaker, transient not used", kBob, &bob, false, std::nullopt},
      {"entry without references", kCay, nullptr, true, std::nullopt},
      {"entry without references, own transient", kCay, &cay, true, 0.3},
  };
  for (const auto& c : cases) {
    const auto got = distance_to_speaker(matcher, probe(), c.speaker, c.transient, c.use);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_NEAR(*got, *c.expected, 1e-6) << c.name;
    }
  }
}

TEST(UnclaimedSegment, OnlyLinesNoVoiceClaims) {
  SpeakerMatcher matcher;
  // 0.45 lies between two limits: a lone speaker at that distance is accepted in ShortProbe mode,
  // below 0.50, and rejected in Normal mode, which wants less than 0.40. So for the usual probe
  // the length of the line alone decides.
  fill(matcher, {cached(kAnn, "Ann", {at_distance(0.45)})});
  struct Case {
    std::string name;
    std::optional<std::vector<float>> embedding;
    double start, end;
    bool unclaimed;
  };
  // The mode changes at seven seconds, with 7 itself already counted as long. An end before the
  // start gives a negative length, here -4, which is short. A missing embedding leaves nothing to
  // judge and is not reported, whereas an empty blob is an embedding that matches nobody and is.
  const std::vector<Case> cases = {
      {"no embedding", std::nullopt, 0, 10, false},
      {"short line: the looser short-probe limits claim it", probe(), 0, 6.5, false},
      {"long line: normal mode rejects 0.45 alone", probe(), 0, 7, true},
      {"end before start counts as short", probe(), 5, 1, false},
      {"a voice nobody has", std::vector<float>{0, -1}, 0, 3, true},
      {"an empty blob", std::vector<float>{}, 0, 3, true},
  };
  for (const auto& c : cases) {
    transcript::Segment segment;
    segment.id = "seg-" + c.name;
    segment.start_time = c.start;
    segment.end_time = c.end;
    // Left unset when the row has none, which keeps a missing embedding distinct from an empty
    // one.
    if (c.embedding) segment.embedding = inference::embedding_to_blob(*c.embedding);
    const auto got = is_unclaimed_segment(matcher, segment);
    EXPECT_EQ(got, c.unclaimed ? std::optional<std::string>(segment.id) : std::nullopt) << c.name;
  }
}

TEST(AssignmentPayload, KeysInByteOrder) {
  struct Case {
    SegmentAssignment assignment;
    std::optional<std::int32_t> color;
    // Compared byte for byte, so key order, the explicit nulls and the number format are all fixed
    // by the test.
    std::string json;
  };
  // The match rule does not appear in the output, and manualAssignment is true for the Manual kind
  // alone. NaN has no JSON form and becomes null. 0.83f must print as 0.83, although widening it
  // to double would give about 0.82999998, and 1.0 keeps its decimal point.
  const std::vector<Case> cases = {
      {{"s1", "sp1", std::nullopt, AssignmentKind::Matched, std::nullopt, MatchRule::Margin},
       7,
       R"({"assignmentKind":"matched","confidence":null,"manualAssignment":false,)"
       R"("runnerUp":null,"segmentId":"s1","speakerColor":7,"speakerId":"sp1",)"
       R"("speakerLabel":null})"},
      {{"s2", "sp2", "Ann", AssignmentKind::Manual, 0.83f, std::nullopt},
       std::nullopt,
       R"({"assignmentKind":"manual","confidence":0.83,"manualAssignment":true,)"
       R"("runnerUp":null,"segmentId":"s2","speakerColor":null,"speakerId":"sp2",)"
       R"("speakerLabel":"Ann"})"},
      {{"s3", "sp3", "Bo \"B\"", AssignmentKind::Locked, std::numeric_limits<float>::quiet_NaN(),
        std::nullopt},
       24,
       R"({"assignmentKind":"locked","confidence":null,"manualAssignment":false,)"
       R"("runnerUp":null,"segmentId":"s3","speakerColor":24,"speakerId":"sp3",)"
       R"("speakerLabel":"Bo \"B\""})"},
      {{"s4", "sp4", std::nullopt, AssignmentKind::Locked, 1.0f, std::nullopt},
       1,
       R"({"assignmentKind":"locked","confidence":1.0,"manualAssignment":false,)"
       R"("runnerUp":null,"segmentId":"s4","speakerColor":1,"speakerId":"sp4",)"
       R"("speakerLabel":null})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(assignment_payload(c.assignment, c.color).dump(), c.json);
}

TEST(ForgetLivePick, RemovesOnlyThatSegment) {
  LivePickState table;
  // Each guard is a temporary that is gone by the end of its statement, so none is still held when
  // forget_live_pick gets the table.
  table.lock()->picks["seg1"] = LivePick{true, 12.5, "sp1"};
  table.lock()->picks["seg2"] = LivePick{false, 0, "sp2"};
  // The removed pick is handed back to the caller; a second call for the same segment finds
  // nothing and returns empty without touching the other entry.
  EXPECT_EQ(forget_live_pick(table, "seg1"), (LivePick{true, 12.5, "sp1"}));
  EXPECT_EQ(forget_live_pick(table, "seg1"), std::nullopt);
  EXPECT_EQ(forget_live_pick(table, "other"), std::nullopt);
  EXPECT_EQ(table.lock()->picks.size(), 1u);
  EXPECT_TRUE(table.lock()->picks.contains("seg2"));
}

TEST(MatchNames, ModesRulesKindsAndConfidence) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN fails every comparison, so it lands in ShortProbe only if the code asks whether the length
  // is at least 7. Asking whether it is less than 7 would turn NaN into Normal.
  for (auto [seconds, mode] :
       std::vector<std::pair<double, MatchMode>>{{0, MatchMode::ShortProbe},
                                                 {6.999, MatchMode::ShortProbe},
                                                 {7.0, MatchMode::Normal},
                                                 {3600, MatchMode::Normal},
                                                 {-10, MatchMode::ShortProbe},
                                                 {nan, MatchMode::ShortProbe}})
    EXPECT_EQ(mode_for_duration(seconds), mode) << seconds;

  // A round trip through name and parser keeps the two tables in step; the checks below add that
  // parsing is case-sensitive and that an unknown name gives an empty result.
  for (auto rule : {MatchRule::Flat, MatchRule::Margin, MatchRule::Anchor})
    EXPECT_EQ(parse_match_rule(match_rule_name(rule)), rule);
  EXPECT_EQ(match_rule_name(MatchRule::Anchor), "anchor");
  EXPECT_EQ(parse_match_rule("Flat"), std::nullopt);
  EXPECT_EQ(parse_match_rule(""), std::nullopt);
  EXPECT_EQ(assignment_kind_name(AssignmentKind::Manual), "manual");
  EXPECT_EQ(assignment_kind_name(AssignmentKind::Matched), "matched");
  EXPECT_EQ(assignment_kind_name(AssignmentKind::Locked), "locked");

  // Confidence falls in a straight line from 1 at distance 0 to 0 at 0.4, so 0.2 gives 0.5. It is
  // clamped at both ends: 0.9 would come out as -1.25 and -0.1 as 1.25.
  for (auto [distance, confidence] : std::vector<std::pair<float, float>>{
           {0.0f, 1.0f}, {0.2f, 0.5f}, {0.4f, 0.0f}, {0.9f, 0.0f}, {-0.1f, 1.0f}})
    EXPECT_FLOAT_EQ(distance_confidence(distance), confidence) << distance;
}

} // namespace
} // namespace vorma::app::speaker
