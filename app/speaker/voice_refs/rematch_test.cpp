/*
 * Tests the re-match sweep in memory first, then the conversion of its changes, and last the whole
 * path through a real store. The sweep tests fill a matcher with two speakers, place voices at
 * chosen distances from named axes and compare the decisions as short strings. Anchors are written
 * straight into the guards' cache, so those tests need no database. The store tests use a library
 * fixture and check both the returned reports and the stored rows, including a line that changes
 * while the transaction is running.
 */
#include "app/speaker/voice_refs/rematch.h"

#include <functional>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/speaker/testing/rematch_fixture.h"
#include "app/transcript/segments.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker {
namespace {

using testing::rematch::anchor_row;
using testing::rematch::fill_bank;
using testing::rematch::kMeeting;
using testing::rematch::line;
using testing::rematch::StoredLine;
using testing::rematch::VoiceSpace;
using transcript::Segment;

std::string rule_text(MatchRule rule) {
  switch (rule) {
  case MatchRule::Flat: return "flat";
  case MatchRule::Margin: return "margin";
  case MatchRule::Anchor: return "anchor";
  }
  // Reached only by a value outside the three cases above.
  return "?";
}

// "R s1>bob flat; U s2; C s3>ann margin", in decision order.
std::string describe(const std::vector<SweepChange>& changes) {
  // A change is written as its letter and ids, so one string comparison checks the kind, target,
  // rule and order of the decisions together. Labels are left out.
  std::string out;
  for (const auto& change : changes) {
    if (!out.empty()) out += "; ";
    if (const auto* r = std::get_if<SweepReassign>(&change))
      out += fmt::format("R {}>{} {}", r->segment_id, r->speaker_id, rule_text(r->rule));
    else if (const auto* u = std::get_if<SweepUnassign>(&change))
      out += "U " + u->segment_id;
    else if (const auto* c = std::get_if<SweepConfirm>(&change))
      out += fmt::format("C {}>{} {}", c->segment_id, c->speaker_id, rule_text(c->rule));
  }
  return out;
}

std::vector<std::string> sweep_lines(const vorma::testing::LogCapture& logs) {
  std::vector<std::string> out;
  // Only Info lines with this prefix are kept, so warnings and the "Matched speaker by in-meeting
  // anchor" line do not disturb an exact comparison.
  for (const auto& l : logs.lines())
    if (l.level == log::Level::Info && l.message.starts_with("Re-match: "))
      out.push_back(l.message);
  return out;
}

// The bank holds Ann and Bob, one reference each, in that order.
class RematchSweep : public ::testing::Test {
protected:
  // The order of the two entries matters to the tie cases, where Ann counts as the winner over an
  // equally near Bob.
  void SetUp() override {
    fill_bank(matcher_, {{"ann", space_.axis("ann")}, {"bob", space_.axis("bob")}});
    guards_.meeting_id = "meeting";
  }
  // Calls within one test share the matcher and the guards, so anchors, locks and overrides left
  // by one sweep are still there for the next.
  std::vector<SweepChange> sweep(const std::vector<Segment>& segments,
                                 std::string_view exclude = {},
                                 std::vector<TransientReference> transients = {}) {
    return rematch_sweep(matcher_, "meeting", segments, exclude, transients, guards_);
  }
  // Filling the cache stands in for the store: the guards have no pool here, and a source that was
  // not filled yields an empty list. A second call for the same source replaces its rows.
  void anchors(std::vector<store::SessionAnchor> rows, std::string source = "system") {
    guards_.anchors_by_source[source] = std::move(rows);
  }

  // Axes are looked up by name, so a reference or anchor on "bob" and a line whose voice lists
  // "bob" refer to the same direction.
  VoiceSpace space_;
  SpeakerMatcher matcher_;
  RematchGuards guards_;
};

// One line swept alone, with the decision it must lead to. An empty expected string means no
// change at all, and an empty setup means no locks, anchors or anchored ids.
struct LineCase {
  std::string name;
  std::function<Segment(VoiceSpace&)> line;
  std::function<void(RematchGuards&, VoiceSpace&)> setup;
  std::string expected;
  std::string preserved; // the one "preserved" summary expected, "" for none
  std::string exclude = {};
};
// GoogleTest finds this by argument lookup and prints the case name on failure in place of the raw
// bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// Each case gets a fresh fixture, so a setup cannot leak guards into the next case.
class RematchSweepRules : public RematchSweep, public ::testing::WithParamInterface<LineCase> {};

TEST_P(RematchSweepRules, DecidesOneLine) {
  const auto& c = GetParam();
  // The guards must be ready before the sweep, which reads them while it decides.
  if (c.setup) c.setup(guards_, space_);
  vorma::testing::LogCapture logs;
  // The log capture is already alive here, so the summaries written by this sweep are caught.
  EXPECT_EQ(describe(sweep({c.line(space_)}, c.exclude)), c.expected);
  std::vector<std::string> preserved;
  for (const auto& l : sweep_lines(logs))
    if (l.starts_with("Re-match: preserved ")) preserved.push_back(l);
  if (c.preserved.empty()) {
    // The message is only evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(preserved.empty()) << preserved.front();
  } else {
    // Comparing the whole list also proves that no second kind of summary was logged for the line.
    EXPECT_EQ(preserved, std::vector<std::string>{fmt::format(
                             "Re-match: preserved 1 {} (meeting meeting)", c.preserved)});
  }
}

// The segment is taken by value, so the change applies to the copy that is returned.
Segment with(Segment s, const std::function<void(Segment&)>& change) {
  change(s);
  return s;
}
// The id is captured by value because the returned function runs later, when the parameter is
// gone.
auto anchored(std::string id) {
  return [id](RematchGuards& g, VoiceSpace&) { g.anchored_ids.insert(id); };
}
// Builds a setup that adds one anchor row to the "system" source. A missing speaker makes it an
// unknown voice, and the last flag also marks s1 as placed by the anchor rule.
auto anchor_of(std::optional<std::string> speaker, std::string axis, double start,
               bool anchor_matched = false, bool strong = true, bool anchored_s1 = false) {
  return [=](RematchGuards& g, VoiceSpace& space) {
    // Rows are appended, so several of these setups can be combined. The axis name doubles as the
    // row's id, which keeps it apart from the line s1.
    g.anchors_by_source["system"].push_back(
        anchor_row(axis, speaker, space.axis(axis), start, strong, anchor_matched));
    if (anchored_s1) g.anchored_ids.insert("s1");
  };
}
auto locked(std::string source) {
  return [source](RematchGuards& g, VoiceSpace&) { g.locked_sources.push_back(source); };
}

// Distances are in sixteenths: 2 and 3 are flat matches, 7 beside 11 is a
// margin win (gap exactly 0.25), 12 is no match.
INSTANTIATE_TEST_SUITE_P(
    Rematch, RematchSweepRules,
    ::testing::Values(
        // Never touched.
        LineCase{"ManualLineIsKept",
                 [](VoiceSpace& s) {
                   // Bob at 2/16 = 0.125 would take the line, as FlatWinnerTakesTheLine shows, so
                   // only the manual flag holds it. No summary is expected for it.
                   return with(line("s1", "ann", s.voice({{"bob", 2}}), 0),
                               [](Segment& x) { x.manual_assignment = true; });
                 },
                 {},
                 "",
                 ""},
        LineCase{"LockedChannelIsKept",
                 [](VoiceSpace& s) {
                   // The voice is the same clear match for Bob, and the lock on the line's own
                   // source is what stops it.
                   return line("s1", "ann", s.voice({{"bob", 2}}), 0);
                 },
                 locked("system"), "", ""},
        LineCase{"ExcludedLineIsKept",
                 [](VoiceSpace& s) {
                   // The exclusion is passed by id as the last field of the case. Without it this
                   // line would go to Bob.
                   return line("s1", "ann", s.voice({{"bob", 2}}), 0);
                 },
                 {},
                 "",
                 "",
                 "s1"},
        LineCase{"DefaultAttributionIsKept",
                 [](VoiceSpace& s) {
                   // Unlike a manual line, a default attribution that is kept does show up in a
                   // summary.
                   return with(line("s1", "ann", s.voice({{"bob", 2}}), 0),
                               [](Segment& x) { x.assignment_kind = "default"; });
                 },
                 {},
                 "",
                 "default-attributed segment(s)"},
        LineCase{"UnscoredCurrentSpeakerIsKept",
                 [](VoiceSpace& s) {
                   // Zed has no reference in the bank, so he cannot be compared with Bob. The line
                   // stays with him even though Bob is a flat match.
                   return line("s1", "zed", s.voice({{"bob", 2}}), 0);
                 },
                 {},
                 "",
                 "segment(s) whose current speaker isn't a scoring candidate"},
        LineCase{"LineWithoutEmbeddingIsKept",
                 [](VoiceSpace&) { return line("s1", "ann", std::nullopt, 0); },
                 {},
                 "",
                 ""},
        // The bank decides.
        LineCase{"FlatWinnerTakesTheLine",
                 [](VoiceSpace& s) {
                   // Bob matches at 0.125 and Ann is the current speaker. A flat win is strong
                   // enough to move a line between two speakers of the bank.
                   return line("s1", "ann", s.voice({{"bob", 2}}), 0);
                 },
                 {},
                 "R s1>bob flat",
                 ""},
        LineCase{"FlatMatchFillsAnEmptyLine",
                 [](VoiceSpace& s) {
                   return line("s1", std::nullopt, s.voice({{"bob", 2}}), 0);
                 },
                 {},
                 "R s1>bob flat",
                 ""},
        LineCase{"TiedCurrentSpeakerKeepsTheLine",
                 [](VoiceSpace& s) {
                   // Both stand at 5/16 = 0.3125. Ann comes first in the bank, but a current
                   // speaker who is level with the winner is not replaced.
                   return line("s1", "bob", s.voice({{"ann", 5}, {"bob", 5}}), 0);
                 },
                 {},
                 "",
                 ""},
        LineCase{"MarginWinForAnotherSpeakerUnassigns",
                 [](VoiceSpace& s) {
                   // Bob at 0.4375 beats Ann at 0.6875 by exactly 0.25, a margin win only. That
                   // cannot hand him Ann's line, but Ann does not match either, so the line ends
                   // up with nobody.
                   return line("s1", "ann", s.voice({{"bob", 7}, {"ann", 11}}), 0);
                 },
                 {},
                 "U s1",
                 ""},
        LineCase{"MarginWinForTheCurrentSpeakerIsKept",
                 [](VoiceSpace& s) {
                   // The same distances with Bob as the current speaker leave nothing to change,
                   // and the line is counted as preserved.
                   return line("s1", "bob", s.voice({{"bob", 7}, {"ann", 11}}), 0);
                 },
                 {},
                 "",
                 "margin-matched segment(s)"},
        LineCase{"MarginWinFillsAnEmptyLine",
                 [](VoiceSpace& s) {
                   // With no current speaker there is nobody to take the line from, so the same
                   // margin win is enough to fill it.
                   return line("s1", std::nullopt, s.voice({{"bob", 7}, {"ann", 11}}), 0);
                 },
                 {},
                 "R s1>bob margin",
                 ""},
        LineCase{"RejectedLineLosesItsSpeaker",
                 [](VoiceSpace& s) {
                   // Both are at 12/16 = 0.75, too far for a match, so the current speaker is
                   // cleared and not kept for want of a better one.
                   return line("s1", "ann", s.voice({{"ann", 12}, {"bob", 12}}), 0);
                 },
                 {},
                 "U s1",
                 ""},
        LineCase{"RejectedEmptyLineStaysEmpty",
                 [](VoiceSpace& s) { return line("s1", std::nullopt, s.voice({}), 0); },
                 {},
                 "",
                 ""},
        // Short probes wait for the second pass.
        LineCase{"ShortProbeFillsAnEmptyLine",
                 [](VoiceSpace& s) {
                   // The trailing 3 makes the line a short probe. Bob at 7/16 is accepted under
                   // the margin rule once no other voice speaks against him.
                   return line("s1", std::nullopt, s.voice({{"bob", 7}}), 0, 3);
                 },
                 {},
                 "R s1>bob margin",
                 ""},
        LineCase{"ShortProbeForTheCurrentSpeakerIsKept",
                 [](VoiceSpace& s) {
                   // The probe agrees with the current speaker, so it is counted as preserved and
                   // not reported as a change.
                   return line("s1", "bob", s.voice({{"bob", 7}}), 0, 3);
                 },
                 {},
                 "",
                 "margin-matched segment(s)"},
        LineCase{"ShortProbeCannotStealALine",
                 [](VoiceSpace& s) {
                   // The probe points to Bob, but the margin rule cannot move Ann's line to him,
                   // so it is unassigned.
                   return line("s1", "ann", s.voice({{"bob", 7}}), 0, 3);
                 },
                 {},
                 "U s1",
                 ""},
        LineCase{"ShortProbeVetoedByAnUnknownVoice",
                 [](VoiceSpace& s) {
                   // The anchor without a speaker is nearer at 6/16 than Bob at 7/16, so the voice
                   // may belong to someone unknown and the line stays empty.
                   return line("s1", std::nullopt, s.voice({{"bob", 7}, {"u", 6}}), 0, 3);
                 },
                 anchor_of(std::nullopt, "u", 50), "", ""},
        LineCase{
            "VetoedShortProbeRescuedByAnAnchor",
            [](VoiceSpace& s) {
              // Bob and the unknown voice are level at 8/16, which is enough for the veto. Ann's
              // anchor at 6/16 is nearer than both and then fills the line.
              return line("s1", std::nullopt, s.voice({{"bob", 8}, {"u", 8}, {"a1", 6}}), 0, 3);
            },
            [](RematchGuards& g, VoiceSpace& s) {
              // Two setups run on the same guards, leaving both rows in the "system" list.
              anchor_of(std::nullopt, "u", 50)(g, s);
              anchor_of("ann", "a1", 40)(g, s);
            },
            "R s1>ann anchor", ""},
        // Lines the anchor rule placed.
        LineCase{"AnchoredLineKeepsAFlatBankMatch",
                 [](VoiceSpace& s) {
                   // Ann's own reference matches flat at 3/16 = 0.1875, so no change is recorded,
                   // not even a confirm.
                   return line("s1", "ann", s.voice({{"ann", 3}}), 0);
                 },
                 anchored("s1"), "", ""},
        LineCase{"AnchoredLineFollowsAFlatBankWinner",
                 [](VoiceSpace& s) {
                   // Being placed by an anchor does not protect a line from a flat winner in the
                   // bank.
                   return line("s1", "ann", s.voice({{"bob", 3}}), 0);
                 },
                 anchored("s1"), "R s1>bob flat", ""},
        LineCase{"AnchoredMarginMatchIsConfirmed",
                 [](VoiceSpace& s) {
                   // Ann wins by margin, 0.4375 against 0.6875. The speaker stays, but the line
                   // was stored under the anchor rule, so a confirm is needed to store the new
                   // one.
                   return line("s1", "ann", s.voice({{"ann", 7}, {"bob", 11}}), 0);
                 },
                 anchored("s1"), "C s1>ann margin", ""},
        LineCase{"AnchoredLineNobodyPlacesIsUnassigned",
                 [](VoiceSpace& s) {
                   // The bank rejects Ann at 0.75 and no anchor row exists, so nothing supports
                   // the old placement any more.
                   return line("s1", "ann", s.voice({{"ann", 12}}), 0);
                 },
                 anchored("s1"), "U s1", ""},
        LineCase{"AnchoredLineKeptByItsAnchors",
                 [](VoiceSpace& s) {
                   // The bank rejects Ann, but her anchor at 3/16 still supports the placement.
                   // The line is kept and counted as anchor-matched.
                   return line("s1", "ann", s.voice({{"ann", 12}, {"a1", 3}}), 10);
                 },
                 anchor_of("ann", "a1", 0, false, true, true), "", "anchor-matched segment(s)"},
        LineCase{"AnchoredLineMovedByAnchors",
                 [](VoiceSpace& s) {
                   // The same situation with Bob's anchor nearby: the anchors are allowed to
                   // change the speaker of a line they placed.
                   return line("s1", "ann", s.voice({{"ann", 12}, {"b1", 3}}), 10);
                 },
                 anchor_of("bob", "b1", 0, false, true, true), "R s1>bob anchor", ""},
        LineCase{"LaterAnchorPlacedLineIsNotUsed",
                 [](VoiceSpace& s) {
                   // The only supporting row was itself placed by an anchor and starts at 20,
                   // after this line at 10. It is not used, so the line loses its speaker.
                   return line("s1", "ann", s.voice({{"ann", 12}, {"b1", 3}}), 10);
                 },
                 anchor_of("bob", "b1", 20, true, true, true), "U s1", ""},
        LineCase{"EarlierAnchorPlacedLineIsUsed",
                 [](VoiceSpace& s) {
                   // Only the start differs from the case before: 5 lies ahead of the line's 10,
                   // so the anchor-placed row counts.
                   return line("s1", "ann", s.voice({{"ann", 12}, {"b1", 3}}), 10);
                 },
                 anchor_of("bob", "b1", 5, true, true, true), "R s1>bob anchor", ""},
        LineCase{"AnchoredLineOfAnUnscoredSpeakerIsSwept",
                 [](VoiceSpace& s) {
                   // Zed is not in the bank, which would normally preserve the line. Its entry
                   // among the anchored ids lifts that protection, and Bob takes it at 3/16.
                   return line("s1", "zed", s.voice({{"bob", 3}}), 0);
                 },
                 anchored("s1"), "R s1>bob flat", ""},
        // Anchor fills.
        LineCase{"UnassignedLineIsFilledFromAnchors",
                 [](VoiceSpace& s) {
                   // The bank drops Ann at 0.75, then Bob's anchor at 0.1875 fills the gap. Only
                   // the final move appears, with no separate unassignment.
                   return line("s1", "ann", s.voice({{"ann", 12}, {"b1", 3}}), 10);
                 },
                 anchor_of("bob", "b1", 0), "R s1>bob anchor", ""},
        LineCase{"EmptyLineIsFilledFromAnchors",
                 [](VoiceSpace& s) {
                   // A line that was empty from the start is filled in the same way, although the
                   // bank itself had no decision to record for it.
                   return line("s1", std::nullopt, s.voice({{"b1", 3}}), 10);
                 },
                 anchor_of("bob", "b1", 0), "R s1>bob anchor", ""},
        LineCase{"BankMatchIsNotRefilledFromAnchors",
                 [](VoiceSpace& s) {
                   // Bob's reference and Ann's anchor are equally near at 6/16 = 0.375. The bank
                   // has already placed the line, so the anchor has no say.
                   return line("s1", std::nullopt, s.voice({{"bob", 6}, {"a1", 6}}), 10);
                 },
                 anchor_of("ann", "a1", 0), "R s1>bob flat", ""},
        LineCase{"WeakAnchorsFillNothing",
                 [](VoiceSpace& s) {
                   // The anchor is as near as in the filled cases and differs only in not being
                   // strong.
                   return line("s1", std::nullopt, s.voice({{"b1", 3}}), 10);
                 },
                 anchor_of("bob", "b1", 0, false, false), "", ""},
        LineCase{"RedactedLineIsNotFilled",
                 [](VoiceSpace& s) {
                   // Bob's anchor would fill this line if it were not redacted.
                   return with(line("s1", std::nullopt, s.voice({{"b1", 3}}), 10),
                               [](Segment& x) { x.redacted = true; });
                 },
                 anchor_of("bob", "b1", 0), "", ""},
        LineCase{"RedactedLineIsStillRescored",
                 [](VoiceSpace& s) {
                   // Redaction shuts out the anchors only, and a bank match still places the line.
                   return with(line("s1", std::nullopt, s.voice({{"bob", 2}}), 10),
                               [](Segment& x) { x.redacted = true; });
                 },
                 {},
                 "R s1>bob flat",
                 ""}),
    [](const auto& info) { return info.param.name; });

// The logged distance is the plain fraction: 3/16 = 0.1875.
TEST_F(RematchSweep, AnchorFillLogsTheMatch) {
  anchors({anchor_row("b1", "bob", space_.axis("b1"), 0)});
  vorma::testing::LogCapture logs;
  sweep({line("s1", std::nullopt, space_.voice({{"b1", 3}}), 10)});
  EXPECT_TRUE(logs.contains(
      "Matched speaker by in-meeting anchor: L-bob (id=bob) distance=0.1875 segment=s1"));
}

// Bob's anchor is on the microphone source and close enough to fill both lines, so the manual flag
// and the lock are each tested against a real match.
TEST_F(RematchSweep, ManualOrLockedLinesAreNeverFilled) {
  anchors({anchor_row("b1", "bob", space_.axis("b1"), 0)}, "microphone");
  auto manual = line("s1", std::nullopt, space_.voice({{"b1", 3}}), 10, 10, "microphone");
  manual.manual_assignment = true;
  EXPECT_EQ(describe(sweep({manual})), "");

  // Assigning the list after the first sweep is enough, because the lock is read from the guards
  // again on the next call.
  guards_.locked_sources = {"microphone"};
  EXPECT_EQ(
      describe(sweep({line("s2", std::nullopt, space_.voice({{"b1", 3}}), 10, 10, "microphone")})),
      "");
}

TEST_F(RematchSweep, EarlierDecisionsAreSeenByLaterAnchorQueries) {
  // s1's stored row is one of Ann's anchors; the bank takes s1 away from her,
  // so for s2 that voice is no longer hers but unknown.
  anchors({anchor_row("s1", "ann", space_.axis("s1v"), 0)});
  // s2 lies at 3/16 from the voice stored for s1. If the first decision were not seen, s2 would be
  // filled for Ann.
  auto changes = sweep({line("s1", "ann", space_.voice({{"ann", 12}}), 0),
                        line("s2", std::nullopt, space_.voice({{"s1v", 3}}), 20)});
  EXPECT_EQ(describe(changes), "U s1");
  // The override carries no speaker, which is what turns s1's row into an unknown voice.
  EXPECT_EQ(guards_.overrides,
            (std::vector<AnchorOverride>{{"s1", std::nullopt, std::nullopt, false, false}}));
}

// The row for s1 starts without a speaker. The bank gives s1 to Bob, the override carries that
// over to the row, and s2 at 3/16 from it then follows by anchor.
TEST_F(RematchSweep, LineTheBankPlacesBecomesAnAnchorForLaterLines) {
  anchors({anchor_row("s1", std::nullopt, space_.axis("s1v"), 0)});
  auto changes = sweep({line("s1", std::nullopt, space_.voice({{"bob", 2}}), 0),
                        line("s2", std::nullopt, space_.voice({{"s1v", 3}}), 20)});
  EXPECT_EQ(describe(changes), "R s1>bob flat; R s2>bob anchor");
  EXPECT_EQ(guards_.overrides, (std::vector<AnchorOverride>{{"s1", "bob", "L-bob", true, false}}));
}

// s1 is first unassigned by the bank and filled later, yet it still comes first in the list. The
// fill replaces the earlier entry, while s3 has no anchor and keeps its unassignment.
TEST_F(RematchSweep, FillTakesThePlaceOfTheUnassignment) {
  anchors({anchor_row("b1", "bob", space_.axis("b1"), 0)});
  auto changes = sweep({line("s1", "ann", space_.voice({{"ann", 12}, {"b1", 3}}), 10),
                        line("s2", std::nullopt, space_.voice({{"bob", 2}}), 20),
                        line("s3", "ann", space_.voice({{"ann", 12}}), 30)});
  EXPECT_EQ(describe(changes), "R s1>bob anchor; R s2>bob flat; U s3");
}

TEST_F(RematchSweep, AtMostOneTransientReferenceTakesPart) {
  // Tom is not in the bank; Sue, nearer still, is a second transient and ignored.
  std::vector<TransientReference> transients{{"tom", space_.axis("tom"), "Tom"},
                                             {"sue", space_.axis("sue"), "Sue"}};
  auto changes =
      sweep({line("s1", std::nullopt, space_.voice({{"tom", 6}, {"sue", 5}}), 0)}, {}, transients);
  // Sue at 5/16 would beat Tom at 6/16 if she took part, so Tom's win shows that only the first
  // transient was used.
  EXPECT_EQ(describe(changes), "R s1>tom flat");
}

TEST_F(RematchSweep, TransientCountsInTheTieTest) {
  // Bob's transient brings him level with the winner Ann: he keeps the line.
  std::vector<TransientReference> transients{{"bob", space_.axis("bob2"), "L-bob"}};
  // The voice says nothing about Bob's bank reference, so only the transient on "bob2" brings him
  // to 5/16, level with Ann.
  auto changes =
      sweep({line("s1", "bob", space_.voice({{"ann", 5}, {"bob2", 5}}), 0)}, {}, transients);
  EXPECT_EQ(describe(changes), "");
}

// The five lines cover one reason each: s1 has an unscored speaker, s2 a default attribution, s3 a
// margin match, s4 an anchor match, and s5 really changes. One change and four preserved lines add
// up to the five evaluated.
TEST_F(RematchSweep, SummaryLogsCountsInOrder) {
  anchors({anchor_row("a1", "ann", space_.axis("a1"), 0)});
  guards_.anchored_ids.insert("s4");
  auto by_default = line("s2", "ann", space_.voice({{"bob", 2}}), 10);
  by_default.assignment_kind = "default";
  vorma::testing::LogCapture logs;
  sweep({line("s1", "zed", space_.voice({{"bob", 2}}), 0), by_default,
         line("s3", "bob", space_.voice({{"bob", 7}, {"ann", 11}}), 20),
         line("s4", "ann", space_.voice({{"ann", 12}, {"a1", 3}}), 30),
         line("s5", std::nullopt, space_.voice({{"bob", 2}}), 40)});
  EXPECT_EQ(sweep_lines(logs),
            (std::vector<std::string>{
                "Re-match: evaluating 5 segments in meeting meeting",
                "Re-match: 1 segments will change in meeting meeting",
                "Re-match: preserved 1 segment(s) whose current speaker isn't a scoring candidate "
                "(meeting meeting)",
                "Re-match: preserved 1 default-attributed segment(s) (meeting meeting)",
                "Re-match: preserved 1 margin-matched segment(s) (meeting meeting)",
                "Re-match: preserved 1 anchor-matched segment(s) (meeting meeting)"}));
}

// Ann matches flat at 0.125, so every count is zero and the lines for changes and preserved
// segments are left out.
TEST_F(RematchSweep, UnchangedMeetingLogsOnlyTheEvaluation) {
  vorma::testing::LogCapture logs;
  EXPECT_TRUE(sweep({line("s1", "ann", space_.voice({{"ann", 2}}), 0)}).empty());
  EXPECT_EQ(sweep_lines(logs),
            std::vector<std::string>{"Re-match: evaluating 1 segments in meeting meeting"});
}

// Three changes give three updates but only two report entries, because the confirm is stored
// without being announced.
TEST(RematchBatch, ChangesBecomeMovesAndReports) {
  const std::vector<SweepChange> changes{SweepReassign{"s1", "bob", "Bob", MatchRule::Anchor},
                                         SweepUnassign{"s2"},
                                         SweepConfirm{"s3", "ann", MatchRule::Margin}};
  auto batch = changes_to_batch(changes);
  ASSERT_EQ(batch.updates.size(), 3u);
  const auto* moved = std::get_if<store::MatchedUpdate>(&batch.updates[0]);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->segment_id, "s1");
  EXPECT_EQ(moved->speaker_id, "bob");
  EXPECT_EQ(moved->rule, MatchRule::Anchor);
  // A sweep change carries no confidence, so the update must leave it empty.
  EXPECT_FALSE(moved->confidence);
  ASSERT_TRUE(std::holds_alternative<store::UnassignUpdate>(batch.updates[1]));
  EXPECT_EQ(std::get<store::UnassignUpdate>(batch.updates[1]).segment_id, "s2");
  const auto* confirmed = std::get_if<store::MatchedUpdate>(&batch.updates[2]);
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->speaker_id, "ann");
  EXPECT_EQ(confirmed->rule, MatchRule::Margin);

  // A confirm keeps the speaker: nothing to announce.
  EXPECT_EQ(batch.reports, (AssignmentBatch{{{"s1", "bob", "Bob", AssignmentKind::Matched,
                                              std::nullopt, MatchRule::Anchor}},
                                            {"s2"}}));
}

// One skipped id is in the assignments and the other in the unassignments, so both lists are
// checked for filtering with the same set.
TEST(RematchBatch, SkippedLinesLeaveTheReports) {
  AssignmentBatch reports{
      {{"s1", "bob", std::nullopt, AssignmentKind::Matched, std::nullopt, MatchRule::Flat},
       {"s2", "ann", std::nullopt, AssignmentKind::Matched, std::nullopt, MatchRule::Flat}},
      {"s3", "s4"}};
  const std::vector<std::string> skipped{"s2", "s3"};
  drop_skipped(reports, skipped);
  ASSERT_EQ(reports.assignments.size(), 1u);
  EXPECT_EQ(reports.assignments[0].segment_id, "s1");
  EXPECT_EQ(reports.unassignments, std::vector<std::string>{"s4"});
}

// Adds a real database to the two-speaker bank. The speakers are created in the store as well as
// in the matcher, and the guards are read from the database instead of being filled by hand.
class RematchStore : public testing::rematch::RematchLibrary {
protected:
  void SetUp() override {
    RematchLibrary::SetUp();
    speaker("ann", 5);
    speaker("bob", 7);
    fill_bank(matcher_, {{"ann", space_.axis("ann")}, {"bob", space_.axis("bob")}});
  }
  SpeakerMatcher matcher_;
};

// Only s1 carries the anchor rule, and the mic lock must come back as "microphone". The overrides
// and the anchor cache start empty, since they are filled while a sweep runs.
TEST_F(RematchStore, GuardsReadLocksAndAnchorPlacedLines) {
  store_line({.id = "s1", .speaker = "ann", .voice = space_.axis("x"), .rule = "anchor"});
  store_line({.id = "s2", .speaker = "ann", .voice = space_.axis("x"), .rule = "flat"});
  lock_channel("micLocked");
  auto guards = anchored_segment_ids(pool(), kMeeting);
  EXPECT_EQ(guards.locked_sources, std::vector<std::string>{"microphone"});
  EXPECT_EQ(guards.anchored_ids, (std::set<std::string, std::less<>>{"s1"}));
  EXPECT_EQ(guards.meeting_id, kMeeting);
  EXPECT_TRUE(guards.overrides.empty());
  EXPECT_TRUE(guards.anchors_by_source.empty());
}

TEST_F(RematchStore, UnreadableGuardsShrinkToNothing) {
  // Renaming the table makes the anchored-id query fail when it is prepared. The guards still come
  // back, with a warning and no anchored ids.
  exec("ALTER TABLE segment RENAME TO segment_moved");
  vorma::testing::LogCapture logs;
  auto guards = anchored_segment_ids(pool(), kMeeting);
  EXPECT_TRUE(guards.anchored_ids.empty());
  EXPECT_TRUE(logs.contains(fmt::format("Re-match: anchored segments unreadable for {}: "
                                        "Failed to prepare anchored segments: ",
                                        kMeeting)));
}

// s2 is stored after the first read, and the count staying at 1 shows that the second call was
// answered from the cache. The microphone has its own entry and is empty.
TEST_F(RematchStore, AnchorsOfASourceAreReadOncePerSweep) {
  store_line({.id = "s1", .speaker = "ann", .voice = space_.axis("x"), .rule = "flat"});
  auto guards = anchored_segment_ids(pool(), kMeeting);
  EXPECT_EQ(anchors_for_source(guards, "system").size(), 1u);
  store_line(
      {.id = "s2", .speaker = "ann", .voice = space_.axis("x"), .start = 20, .rule = "flat"});
  EXPECT_EQ(anchors_for_source(guards, "system").size(), 1u);
  EXPECT_TRUE(anchors_for_source(guards, "microphone").empty());
}

TEST_F(RematchStore, StoresTheChangesAndReportsWhatWasApplied) {
  store_line({.id = "s1", .speaker = "ann", .voice = space_.voice({{"bob", 2}}), .start = 0});
  store_line({.id = "s2",
              .speaker = "ann",
              .voice = space_.voice({{"bob", 2}}),
              .start = 10,
              .manual = true});
  store_line({.id = "s3", .speaker = "bob", .voice = space_.voice({{"ann", 12}}), .start = 20});
  store_line({.id = "s4", .speaker = "ann", .voice = space_.voice({{"bob", 2}}), .start = 30});
  // s4 becomes manual at the moment s1 is written, after the sweep has already decided to move it.
  // The store then has to skip it, and the report must not mention it.
  on_write("s1",
           "UPDATE segment SET manualAssignment = 1, assignmentKind = 'manual' WHERE id = 's4'");
  vorma::testing::LogCapture logs;
  auto reports = rematch_meeting(pool(), matcher_, kMeeting);
  ASSERT_TRUE(reports) << reports.error().message;
  // s2 was manual before the sweep and never became a change, s4 was skipped by the store, and so
  // only s1 and s3 are reported.
  EXPECT_EQ(*reports, (AssignmentBatch{{{"s1", "bob", "L-bob", AssignmentKind::Matched,
                                         std::nullopt, MatchRule::Flat}},
                                       {"s3"}}));
  EXPECT_EQ(stored("s1"), "bob|0|matched|flat");
  EXPECT_EQ(stored("s2"), "ann|1|manual|NULL");
  EXPECT_EQ(stored("s3"), "NULL|0|NULL|NULL");
  EXPECT_EQ(stored("s4"), "ann|1|manual|NULL");
  EXPECT_TRUE(
      logs.contains(fmt::format("rematch: meeting={} — reassigned=1, unassigned=1", kMeeting)));
}

TEST_F(RematchStore, NoChangeWritesAndLogsNothing) {
  store_line({.id = "s1", .speaker = "ann", .voice = space_.voice({{"ann", 2}})});
  vorma::testing::LogCapture logs;
  auto reports = rematch_meeting(pool(), matcher_, kMeeting);
  ASSERT_TRUE(reports) << reports.error().message;
  EXPECT_TRUE(reports->empty());
  // The rule is still NULL. A write would have replaced it, so this shows that the matching line
  // was left alone.
  EXPECT_EQ(stored("s1"), "ann|0|matched|NULL");
  EXPECT_FALSE(logs.contains("rematch: meeting="));
}

// The segments are read first, and an error there ends the call. Failed guards, in contrast, only
// weaken the sweep.
TEST_F(RematchStore, FailedReadIsReturned) {
  exec("ALTER TABLE segment RENAME TO segment_moved");
  auto reports = rematch_meeting(pool(), matcher_, kMeeting);
  ASSERT_FALSE(reports);
  EXPECT_NE(reports.error().message.find("no such table: segment"), std::string::npos)
      << reports.error().message;
}

} // namespace
} // namespace vorma::app::speaker
