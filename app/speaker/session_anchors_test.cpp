/*
 * Checks which rows enter an anchor set, when a short-probe match is vetoed, when a rejected line
 * is rescued, and how a context loads its set. The set rules compare a short text form of the
 * result, while the decision tests place a query voice at chosen distances from named axes of a
 * VoiceSpace. Most contexts are given their rows directly and need no database; the last test uses
 * a real one to make the read fail.
 */
#include "app/speaker/session_anchors.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"
#include "app/speaker/testing/rematch_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker {
namespace {

using testing::rematch::anchor_row;
using testing::rematch::VoiceSpace;
using Rows = std::vector<store::SessionAnchor>;

// "ann ann bob | 2": the anchors' speakers in set order, then the unknown voices.
std::string describe(const AnchorSet& set) {
  // Speakers appear in set order, so a comparison checks the sorting as well as the membership.
  // Labels and embeddings are left out and need checks of their own.
  std::string out;
  for (const auto& a : set.anchors)
    out += a.speaker_id + " ";
  return out + "| " + std::to_string(set.unknown_voices.size());
}

// Ids are the speaker plus an index and start times rise by one second from first_start, so the
// last row is the newest. The voices share one axis because the set rules never compare them.
Rows strong_rows(VoiceSpace& space, std::string speaker, int count, double first_start = 0) {
  Rows rows;
  for (int i = 0; i < count; ++i)
    rows.push_back(
        anchor_row(fmt::format("{}{}", speaker, i), speaker, space.axis("x"), first_start + i));
  return rows;
}

// The rows come from a function because their embeddings need a VoiceSpace, which exists only once
// the test body runs. The other fields are handed to build_anchor_set as they stand.
struct SetCase {
  std::string name;
  std::function<Rows(VoiceSpace&)> rows;
  std::optional<std::string> exclude;
  std::optional<double> cutoff;
  std::vector<AnchorOverride> overrides;
  std::string expected;
};
// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the parameter.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class AnchorSetRules : public ::testing::TestWithParam<SetCase> {};

TEST_P(AnchorSetRules, BuildsTheSet) {
  VoiceSpace space;
  const auto& c = GetParam();
  const Rows rows = c.rows(space);
  EXPECT_EQ(describe(build_anchor_set(rows, c.exclude, c.cutoff, c.overrides)), c.expected);
}

// The flags stay at their false defaults. For an override without a speaker they don't matter,
// since the builder skips both tests that read them.
AnchorOverride cleared(std::string id) { return {std::move(id), std::nullopt, std::nullopt}; }
// Never anchor-matched, so a cut-off cannot drop a row changed by this override; only the strong
// flag decides whether it serves.
AnchorOverride given(std::string id, std::string speaker, bool strong = true) {
  return {std::move(id), speaker, "L-" + speaker, strong, false};
}

// The override cases at the end cover each outcome. A cleared row becomes an unknown voice even at
// start 50 with a cut-off of 10. Of three overrides for the same line only the last, to bob,
// counts. A weak override takes a strong row out altogether: it still has a speaker, so it is no
// unknown voice either.
INSTANTIATE_TEST_SUITE_P(
    Anchors, AnchorSetRules,
    ::testing::Values(
        SetCase{"NewestFirstAcrossSpeakers",
                [](VoiceSpace& s) {
                  // Sorted by start the rows run bob at 9, the unknown voice at 7, ann at 5. The
                  // unknown one goes to its own list, which leaves "bob ann".
                  return Rows{anchor_row("a", "ann", s.axis("x"), 5),
                              anchor_row("b", "bob", s.axis("x"), 9),
                              anchor_row("u", std::nullopt, s.axis("x"), 7)};
                },
                {},
                {},
                {},
                "bob ann | 1"},
        SetCase{"WeakAttributedRowsAreNotAnchors",
                [](VoiceSpace& s) {
                  // Ann's row is weak but still has a speaker, so it is dropped and not counted as
                  // an unknown voice.
                  return Rows{anchor_row("a", "ann", s.axis("x"), 5, false),
                              anchor_row("b", "bob", s.axis("x"), 9)};
                },
                {},
                {},
                {},
                "bob | 0"},
        SetCase{"TenNewestOfOneSpeaker",
                [](VoiceSpace& s) { return strong_rows(s, "ann", 11); },
                {},
                {},
                {},
                "ann ann ann ann ann ann ann ann ann ann | 0"},
        SetCase{"LimitIsPerSpeaker",
                [](VoiceSpace& s) {
                  // Ann's rows start at 10 to 20 and Bob's at 0, so Bob is reached last, after Ann
                  // has used up her ten places. He still enters because the count is kept per
                  // speaker.
                  Rows rows = strong_rows(s, "ann", 11, 10);
                  rows.push_back(anchor_row("b", "bob", s.axis("x"), 0));
                  return rows;
                },
                {},
                {},
                {},
                "ann ann ann ann ann ann ann ann ann ann bob | 0"},
        SetCase{"TenUnknownVoices",
                [](VoiceSpace& s) {
                  // Twelve rows without a speaker share one count, so the two oldest, u0 and u1,
                  // are left out.
                  Rows rows;
                  for (int i = 0; i < 12; ++i)
                    rows.push_back(anchor_row(fmt::format("u{}", i), std::nullopt, s.axis("x"), i));
                  return rows;
                },
                {},
                {},
                {},
                "| 10"},
        SetCase{"ExcludedLineNeverServes",
                [](VoiceSpace& s) {
                  // The excluded line is the only unknown voice, so leaving it out shows as a
                  // count of 0 while Ann's row is unaffected.
                  return Rows{anchor_row("a", "ann", s.axis("x"), 5),
                              anchor_row("u", std::nullopt, s.axis("x"), 7)};
                },
                "u",
                {},
                {},
                "ann | 0"},
        SetCase{"CutOffDropsLaterAnchorMatchedRowsOnly",
                [](VoiceSpace& s) {
                  // With the cut-off at 10, the anchor-matched row at 20 is dropped and the one
                  // starting exactly at 10 stays. The row at 30 stays as well because it was not
                  // matched by an anchor.
                  return Rows{anchor_row("later", "ann", s.axis("x"), 20, true, true),
                              anchor_row("at", "bob", s.axis("x"), 10, true, true),
                              anchor_row("flat", "cat", s.axis("x"), 30)};
                },
                {},
                10.0,
                {},
                "cat bob | 0"},
        SetCase{"OverrideClearingASpeakerMakesAnUnknownVoice",
                [](VoiceSpace& s) { return Rows{anchor_row("a", "ann", s.axis("x"), 5)}; },
                {},
                {},
                {cleared("a")},
                "| 1"},
        SetCase{
            "ClearedAnchorMatchedRowIgnoresTheCutOff",
            [](VoiceSpace& s) { return Rows{anchor_row("a", "ann", s.axis("x"), 50, true, true)}; },
            {},
            10.0,
            {cleared("a")},
            "| 1"},
        SetCase{"LastOverrideWins",
                [](VoiceSpace& s) { return Rows{anchor_row("u", std::nullopt, s.axis("x"), 5)}; },
                {},
                {},
                {given("u", "ann"), cleared("u"), given("u", "bob")},
                "bob | 0"},
        SetCase{"OverrideToAWeakMatchDropsTheRow",
                [](VoiceSpace& s) { return Rows{anchor_row("a", "ann", s.axis("x"), 5)}; },
                {},
                {},
                {given("a", "bob", false)},
                "| 0"}),
    [](const auto& info) { return info.param.name; });

// The text form used by the cases above doesn't show labels, so the replaced label is checked here
// on the set itself.
TEST(AnchorSetOverrides, ReplaceTheLabel) {
  VoiceSpace space;
  const Rows rows{anchor_row("a", "ann", space.axis("x"), 5)};
  const AnchorOverride moved{"a", "bob", "Bobby", true, false};
  // The single override is passed as a span of one. It has to live only through the call, as the
  // set holds its own strings.
  auto set = build_anchor_set(rows, std::nullopt, std::nullopt, std::span(&moved, 1));
  ASSERT_EQ(set.anchors.size(), 1u);
  EXPECT_EQ(set.anchors[0].label, "Bobby");
}

// The query voice sits at chosen sixteenths from named anchor voices.
class AnchorDecisions : public ::testing::Test {
protected:
  // With rows given and no pool, loading takes the in-memory path, where meeting, source and time
  // bound are not consulted.
  SessionAnchors context(Rows rows) {
    SessionAnchors anchors;
    anchors.rows = std::move(rows);
    return anchors;
  }
  // A bank match flagged as a short probe, the only kind the veto looks at. The label is "L-" plus
  // the speaker, which the expected log text relies on.
  static MatchDecision short_probe_of(std::string speaker, float distance) {
    MatchDecision d;
    d.speaker_id = speaker;
    d.label = "L-" + speaker;
    d.distance = distance;
    d.short_probe = true;
    d.match_rule = MatchRule::Margin;
    return d;
  }
  // Sixteenths are exact in binary floating point, so cases can put two distances at precisely the
  // same value and test the strict comparisons.
  static float sixteenths(int k) { return static_cast<float>(k) / 16.0f; }
  VoiceSpace space_;
};

TEST_F(AnchorDecisions, ConfidentBankMatchPassesWithoutReadingAnchors) {
  // The unknown voice is at 1/16 = 0.0625 from the query, much nearer than the bank's 0.2. It
  // would win a comparison if one were made.
  auto anchors = context({anchor_row("u", std::nullopt, space_.axis("u"), 1)});
  MatchDecision bank;
  bank.speaker_id = "ann";
  bank.distance = 0.2f;
  bank.match_rule = MatchRule::Flat;
  EXPECT_EQ(match_with_anchors(anchors, bank, space_.voice({{"u", 1}}), MatchMode::Normal), bank);
  // The set was never built, so a confident match costs no read of the anchors.
  EXPECT_FALSE(anchors.loaded);
}

// Positions are in sixteenths, so 7 means a distance of 0.4375.
struct VetoCase {
  std::string name;
  int unknown_at; // sixteenths from the query; 0: no unknown voice
  int probe_at;
  bool stands;
};
void PrintTo(const VetoCase& c, std::ostream* os) { *os << c.name; }

class ShortProbeVeto : public AnchorDecisions, public ::testing::WithParamInterface<VetoCase> {};

TEST_P(ShortProbeVeto, UnknownVoiceMustBeStrictlyFarther) {
  const auto& c = GetParam();
  Rows rows;
  // Position 0 adds no row at all, not a voice at distance zero, so the nearest unknown distance
  // is infinite.
  if (c.unknown_at) rows.push_back(anchor_row("u", std::nullopt, space_.axis("u"), 1));
  auto anchors = context(std::move(rows));
  const auto query = c.unknown_at ? space_.voice({{"u", c.unknown_at}}) : space_.voice({});
  const auto bank = short_probe_of("ann", sixteenths(c.probe_at));
  vorma::testing::LogCapture logs;
  const auto decided = short_probe_veto(anchors, bank, query);
  // A veto returns an entirely empty decision, not the bank's with the speaker removed.
  EXPECT_EQ(decided, c.stands ? bank : MatchDecision{});
  // The text fixes the distance at 0.4375, so a case that expects a veto has to use probe_at 7. It
  // stops before the unknown distance, which differs between cases.
  EXPECT_EQ(logs.contains("Short-probe accept vetoed: L-ann (id=ann) distance=0.4375 unknown="),
            !c.stands);
}

// The first case is the boundary: 7 against 7 is vetoed because an equally close unknown voice is
// enough. One sixteenth farther, at 8, the match stands.
INSTANTIATE_TEST_SUITE_P(Anchors, ShortProbeVeto,
                         ::testing::Values(VetoCase{"UnknownAsClose", 7, 7, false},
                                           VetoCase{"UnknownCloser", 5, 7, false},
                                           VetoCase{"UnknownFarther", 8, 7, true},
                                           VetoCase{"NoUnknownVoices", 0, 7, true}),
                         [](const auto& info) { return info.param.name; });

// Distances alone would call for a veto, 0.0625 against 0.45; only the cleared flag lets the
// decision through unchanged.
TEST_F(AnchorDecisions, DecisionWithoutShortProbeFlagIsNeverVetoed) {
  auto anchors = context({anchor_row("u", std::nullopt, space_.axis("u"), 1)});
  auto bank = short_probe_of("ann", 0.45f);
  bank.short_probe = false;
  EXPECT_EQ(short_probe_veto(anchors, bank, space_.voice({{"u", 1}})), bank);
}

// An empty speaker means that no rescue is expected, and short_probe is then not checked.
struct RescueCase {
  std::string name;
  std::vector<std::pair<std::string, int>> anchors; // speaker, sixteenths from the query
  int unknown_at;                                   // 0: none
  MatchMode mode;
  std::optional<std::string> speaker;
  bool short_probe = false;
};
void PrintTo(const RescueCase& c, std::ostream* os) { *os << c.name; }

class AnchorRescue : public AnchorDecisions, public ::testing::WithParamInterface<RescueCase> {};

TEST_P(AnchorRescue, RescuesARejectedLine) {
  const auto& c = GetParam();
  Rows rows;
  // Collects the distance to each axis while the rows are made, because the query voice has to be
  // built from all of them at once.
  std::vector<std::pair<std::string, int>> at;
  double start = 1;
  for (const auto& [speaker, k] : c.anchors) {
    // The distance is part of the axis name, as in "ann6", so one speaker can have anchors at
    // several distances without sharing an axis.
    const std::string axis = speaker + std::to_string(k);
    rows.push_back(anchor_row(axis, speaker, space_.axis(axis), start++));
    at.emplace_back(axis, k);
  }
  if (c.unknown_at) {
    rows.push_back(anchor_row("u", std::nullopt, space_.axis("u"), start));
    at.emplace_back("u", c.unknown_at);
  }
  const auto query = space_.voice(at);
  auto anchors = context(std::move(rows));
  // An empty decision stands for a line the bank rejected: it carries no short-probe flag, so the
  // veto passes it on and the anchors are searched.
  const auto decided = match_with_anchors(anchors, MatchDecision{}, query, c.mode);
  EXPECT_EQ(decided.speaker_id, c.speaker);
  if (c.speaker) {
    EXPECT_EQ(decided.match_rule, MatchRule::Anchor);
    EXPECT_EQ(decided.short_probe, c.short_probe);
    EXPECT_EQ(decided.label, "L-" + *c.speaker);
  }
}

// The last two cases leave the limits aside. Bob at 4/16 beats Ann at 6/16 though both are inside
// the threshold, and a set holding only an unknown voice has nobody to offer.
INSTANTIATE_TEST_SUITE_P(
    Anchors, AnchorRescue,
    ::testing::Values(
        // 6/16 = 0.375 is inside the normal threshold; 5/16 is a closer unknown voice.
        RescueCase{"CloserUnknownVoiceBlocks", {{"ann", 6}}, 5, MatchMode::Normal, std::nullopt},
        RescueCase{"EqualUnknownVoiceBlocks", {{"ann", 6}}, 6, MatchMode::Normal, std::nullopt},
        RescueCase{"NoUnknownVoice", {{"ann", 6}}, 0, MatchMode::Normal, "ann", false},
        RescueCase{"FartherUnknownVoice", {{"ann", 6}}, 9, MatchMode::Normal, "ann", false},
        // 7/16 = 0.4375: only a short probe's looser threshold takes it, flagged.
        RescueCase{
            "ShortProbeTakesLooserAnchor", {{"ann", 7}}, 0, MatchMode::ShortProbe, "ann", true},
        RescueCase{"NormalRefusesLooserAnchor", {{"ann", 7}}, 0, MatchMode::Normal, std::nullopt},
        RescueCase{"NearestSpeakerWins", {{"ann", 6}, {"bob", 4}}, 0, MatchMode::Normal, "bob"},
        RescueCase{"NoAnchorsNoRescue", {}, 3, MatchMode::Normal, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(AnchorDecisions, RunnerUpIsTheSecondSpeakerOnly) {
  // Ann's anchors are at 8/16 and 5/16, Bob's at 9/16. If Ann kept both entries, her 8/16 would
  // come second and hide Bob.
  auto anchors = context({anchor_row("a1", "ann", space_.axis("a1"), 1),
                          anchor_row("a2", "ann", space_.axis("a2"), 2),
                          anchor_row("b1", "bob", space_.axis("b1"), 3)});
  // Ann's nearer anchor counts, her other one is no runner-up.
  auto decided = match_with_anchors(anchors, {}, space_.voice({{"a1", 8}, {"a2", 5}, {"b1", 9}}),
                                    MatchMode::ShortProbe);
  EXPECT_EQ(decided.speaker_id, "ann");
  EXPECT_EQ(decided.distance, 5.0f / 16);
  EXPECT_EQ(decided.runner_up_speaker_id, "bob");
  EXPECT_EQ(decided.runner_up_label, "L-bob");
  EXPECT_EQ(decided.runner_up_distance, 9.0f / 16);
  // 9/16 minus 5/16. The threshold is applied to the winner alone, so the runner-up is reported
  // however far out it is.
  EXPECT_EQ(decided.margin, 4.0f / 16);

  auto alone = context({anchor_row("a1", "ann", space_.axis("a1"), 1)});
  decided = match_with_anchors(alone, {}, space_.voice({{"a1", 5}}), MatchMode::Normal);
  EXPECT_EQ(decided.speaker_id, "ann");
  // Without a second speaker these fields are unset, not zero, so a caller can tell a missing
  // rival from a tie.
  EXPECT_FALSE(decided.runner_up_speaker_id);
  EXPECT_FALSE(decided.runner_up_distance);
  EXPECT_FALSE(decided.margin);
}

TEST_F(AnchorDecisions, VetoedShortProbeCanBeRescuedByAnAnchor) {
  // Two steps are traced here. The veto compares 7/16 with 7/16 and empties the decision, then Bob
  // at 4/16 beats the unknown voice at 7/16 and is accepted.
  auto anchors = context({anchor_row("b1", "bob", space_.axis("b1"), 1),
                          anchor_row("u", std::nullopt, space_.axis("u"), 2)});
  // The bank's 0.4375 for Ann is no better than the unknown voice; Bob's anchor is nearer than
  // both.
  const auto decided =
      match_with_anchors(anchors, short_probe_of("ann", sixteenths(7)),
                         space_.voice({{"u", 7}, {"b1", 4}}), MatchMode::ShortProbe);
  EXPECT_EQ(decided.speaker_id, "bob");
  EXPECT_EQ(decided.match_rule, MatchRule::Anchor);
}

TEST_F(AnchorDecisions, UnknownVoiceDistanceIsTheNearest) {
  // Ann's anchor is very near the query, but it has a speaker and so doesn't count as an unknown
  // voice.
  auto none = context({anchor_row("a", "ann", space_.axis("a"), 1)});
  EXPECT_EQ(unknown_voice_distance(none, space_.voice({{"a", 1}})),
            std::numeric_limits<float>::infinity());
  auto some = context({anchor_row("u1", std::nullopt, space_.axis("u1"), 1),
                       anchor_row("u2", std::nullopt, space_.axis("u2"), 2)});
  // The nearer voice is also the newer one here; the search goes through the whole list and keeps
  // the minimum of 9/16 and 3/16.
  EXPECT_EQ(unknown_voice_distance(some, space_.voice({{"u1", 9}, {"u2", 3}})), 3.0f / 16);
}

TEST_F(AnchorDecisions, DisabledContextHasNoAnchors) {
  auto anchors = context({anchor_row("a", "ann", space_.axis("a"), 1)});
  // The switch is tested before the rows, so Ann's anchor at 1/16, which would otherwise rescue
  // the line, is never looked at.
  anchors.enabled = false;
  EXPECT_FALSE(
      match_with_anchors(anchors, {}, space_.voice({{"a", 1}}), MatchMode::Normal).speaker_id);
}

TEST_F(AnchorDecisions, SetIsBuiltOnceAndLaterOverridesAreNotSeen) {
  auto anchors = context({anchor_row("a", "ann", space_.axis("a"), 1)});
  EXPECT_EQ(describe(load_session_anchors_once(anchors)), "ann | 0");
  // This override would turn Ann's line into an unknown voice, giving "| 1", had it been added
  // before the first load.
  anchors.overrides.push_back(cleared("a"));
  EXPECT_EQ(describe(load_session_anchors_once(anchors)), "ann | 0");
}

class LiveAnchors : public database::testing::LibraryTest {};

TEST_F(LiveAnchors, FailedReadIsLoggedOnceAndMatchesOnTheBankAlone) {
  // With the table renamed, the query for anchors fails when it runs, while creating the context
  // still succeeds because it reads nothing.
  exec("ALTER TABLE segment RENAME TO segment_moved");
  auto anchors = SessionAnchors::live(pool(), "m1", "system", 100);
  vorma::testing::LogCapture logs;
  VoiceSpace space;
  auto bank = MatchDecision{};
  bank.speaker_id = "ann";
  bank.distance = 0.45f;
  bank.short_probe = true;
  // The short-probe flag forces a load. The failed read leaves an empty set, the unknown distance
  // is infinite, and the bank's 0.45 stands.
  EXPECT_EQ(match_with_anchors(anchors, bank, space.voice({{"a", 1}}), MatchMode::ShortProbe),
            bank);
  // A second use of the same context gets the stored empty set, so it must not add another
  // warning.
  EXPECT_EQ(unknown_voice_distance(anchors, space.voice({})),
            std::numeric_limits<float>::infinity());
  // Messages are matched by their beginning only, since the rest is the error text from the failed
  // read.
  int warnings = 0;
  for (const auto& l : logs.lines())
    if (l.message.starts_with("Session anchors unavailable, matching on the bank alone: "))
      ++warnings;
  EXPECT_EQ(warnings, 1);
}

} // namespace
} // namespace vorma::app::speaker
