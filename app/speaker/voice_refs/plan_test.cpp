/*
 * Tests the reassignment from its parts to the whole against a test database: planning the primary
 * reference, choosing extra ones from the sweep's changes, and the commit that joins both with the
 * re-match. Table-driven cases cover the limits and slot choice, while the commit tests compare
 * stored rows, the outcome and the matcher banks. Voices are synthetic embeddings, where the same
 * number means the same voice and a small second argument moves it slightly away. Failure tests
 * take a text snapshot of the database before the call and expect it unchanged afterwards.
 */
#include "app/speaker/voice_refs/plan.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "app/frame/state.h"
#include "app/speaker/matcher_mutations.h"
#include "app/speaker/testing/reassign_fixture.h"
#include "app/speaker/voice_refs/slot_fill.h"
#include "app/transcript/segments.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker {
namespace {

using testing::reassign::blob;
using testing::reassign::clip_of;
using testing::reassign::kMeeting;
using testing::reassign::Line;
using testing::reassign::ReassignLibrary;
using testing::reassign::voice;

class ReassignTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // The commit refuses to run without a database in the state, so it shares the fixture's pool.
    state_.db = pool_;
    lib().meeting();
  }
  // A new helper for each call, but over the same pool, so rows written through one are visible to
  // the next.
  ReassignLibrary lib() { return ReassignLibrary(pool()); }

  // A failed lookup is recorded as a test failure and yields an empty segment. ASSERT cannot be
  // used in a function that returns a value, hence the guarded dereference.
  transcript::Segment segment(std::string_view id) {
    auto found = transcript::fetch_segment(pool(), id);
    EXPECT_TRUE(found && *found) << (found ? "missing" : found.error().message);
    return found && *found ? **found : transcript::Segment{};
  }

  // Everything a reassignment may write, as one text.
  std::string stored() {
    // The three lists are sorted, so texts taken before and after a call can be compared directly
    // whatever order the rows were written in.
    return rows("SELECT id, speakerId, manualAssignment, assignmentKind, matchRule, confidence "
                "FROM segment ORDER BY id") +
           " / " +
           rows("SELECT speakerId, slot, segmentId FROM voice_reference ORDER BY speakerId, slot") +
           " / " + rows("SELECT speakerId FROM meeting_participant ORDER BY speakerId");
  }

  AppState state_;
};

// ---- the primary reference ----

struct PlanCase {
  const char* name;
  Line line;
  // Set apart from the line's length, because the two are checked separately; empty stands for
  // audio that could not be carved.
  std::optional<double> clip_seconds;
  std::vector<int> used_slots;
  bool slot_query_fails = false;
  std::variant<PlanSkipReason, std::int32_t> expected; // a skip, or the planned slot
};
// GoogleTest calls this to describe a parameter; without it a failure would show the struct's raw
// bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class ReferencePlanning : public ReassignTest, public ::testing::WithParamInterface<PlanCase> {};

// Runs one case from the table: a skip must match its reason exactly, and a plan must carry the
// line's data, the clip and the expected slot.
TEST_P(ReferencePlanning, SkipsOrPlansTheLowestFreeSlot) {
  const PlanCase& c = GetParam();
  lib().speaker("cat", "Cat");
  for (int slot : c.used_slots)
    lib().voice_ref("cat", slot, voice(5 + slot));
  lib().line(c.line);
  // Renaming the table makes the slot query fail while the segment can still be read. It comes
  // after the references are inserted, which need the table.
  if (c.slot_query_fails) exec("ALTER TABLE voice_reference RENAME TO voice_reference_gone");
  std::optional<Clip> clip;
  if (c.clip_seconds) clip = clip_of(*c.clip_seconds);

  auto planned = plan_voice_reference(pool(), segment(c.line.id), "cat", clip);

  if (const auto* reason = std::get_if<PlanSkipReason>(&c.expected)) {
    ASSERT_TRUE(std::holds_alternative<PlanSkipReason>(planned));
    EXPECT_EQ(std::get<PlanSkipReason>(planned), *reason);
    return;
  }
  ASSERT_TRUE(std::holds_alternative<PlannedVoiceReference>(planned));
  const auto& p = std::get<PlannedVoiceReference>(planned);
  EXPECT_EQ(p.label, "Cat");
  EXPECT_EQ(p.ref.speaker_id, "cat");
  EXPECT_EQ(p.ref.slot, std::get<std::int32_t>(c.expected));
  EXPECT_EQ(p.ref.embedding, blob(*c.line.embedding));
  EXPECT_EQ(p.ref.audio_clip, clip);
  // The clip's length is expected here, not the line's; the planned case has a 9 s line and a 7.0
  // s clip.
  EXPECT_DOUBLE_EQ(p.ref.duration, *c.clip_seconds);
  EXPECT_EQ(p.ref.ambiguous, c.line.ambiguous);
  EXPECT_EQ(p.ref.provenance.meeting_id, kMeeting);
  EXPECT_EQ(p.ref.provenance.segment_id, c.line.id);
  EXPECT_EQ(p.ref.provenance.source, "system");
}

// The two length cases separate the checks: a 6.9 s line comes with an 8 s clip, and a 9 s line
// with a 6.9 s clip, yet both give TooShort. The last case uses a clip of exactly 7.0 s, which is
// still accepted, and leaves slot 1 free between 0 and 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReferencePlanning,
    ::testing::Values(
        PlanCase{"LineUnderSevenSeconds",
                 {.id = "s1", .end = 6.9, .embedding = voice(2)},
                 8.0,
                 {},
                 false,
                 PlanSkipReason::TooShort},
        PlanCase{
            "NoEmbedding", {.id = "s1", .end = 9}, 9.0, {}, false, PlanSkipReason::NoEmbedding},
        PlanCase{"AllSlotsFull",
                 {.id = "s1", .end = 9, .embedding = voice(2)},
                 9.0,
                 {0, 1, 2},
                 false,
                 PlanSkipReason::AllSlotsFull},
        PlanCase{"SlotQueryFails",
                 {.id = "s1", .end = 9, .embedding = voice(2)},
                 9.0,
                 {},
                 true,
                 PlanSkipReason::SlotQueryFailed},
        PlanCase{"NothingCarved",
                 {.id = "s1", .end = 9, .embedding = voice(2)},
                 std::nullopt,
                 {},
                 false,
                 PlanSkipReason::NoCarveableAudio},
        PlanCase{"CopiedLine",
                 {.id = "s1", .end = 9, .embedding = voice(2), .copied = true},
                 9.0,
                 {},
                 false,
                 PlanSkipReason::NoCarveableAudio},
        PlanCase{"CarvedClipUnderSevenSeconds",
                 {.id = "s1", .end = 9, .embedding = voice(2)},
                 6.9,
                 {},
                 false,
                 PlanSkipReason::TooShort},
        PlanCase{"LowestFreeSlotAndTheLinesAmbiguity",
                 {.id = "s1", .end = 9, .embedding = voice(2), .ambiguous = true},
                 7.0,
                 {0, 2},
                 false,
                 std::int32_t{1}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- extra references ----

struct ExtraCase {
  const char* name;
  std::vector<Line> lines;
  // In sweep order, which decides between lines of equal length.
  std::vector<SweepChange> changes;
  std::vector<int> used_slots;
  // Promised to the primary reference but not yet stored, so the free-slot query alone would not
  // exclude it.
  std::int32_t primary_slot;
  std::map<std::string, std::optional<double>> carved; // clip seconds per line (default: length)
  // Segment id and slot, in the order in which the references are returned.
  std::vector<std::pair<std::string, std::int32_t>> expected;
};
void PrintTo(const ExtraCase& c, std::ostream* os) { *os << c.name; }

// Flat moves are the kind that can give an extra reference, so this is the default change; another
// speaker is named just to show that it does not count.
SweepChange flat(const char* id, const char* speaker = "cat") {
  return SweepReassign{id, speaker, std::nullopt, MatchRule::Flat};
}

class ExtraReferences : public ReassignTest, public ::testing::WithParamInterface<ExtraCase> {};

// Feeds the sweep's changes straight into choose_extra_references, without running a sweep, so a
// case controls which lines moved and by which rule.
TEST_P(ExtraReferences, LongestFitLinesFillTheFreeSlots) {
  const ExtraCase& c = GetParam();
  lib().speaker("cat", "Cat");
  lib().speaker("dan", "Dan");
  for (int slot : c.used_slots)
    lib().voice_ref("cat", slot, voice(5 + slot));
  for (const Line& line : c.lines)
    lib().line(line);
  // Stands in for the audio source: it finds the line by its start, so lines within a case need
  // different starts. Without an entry in carved it returns exactly the length asked for.
  ClipExtractor extractor = [&](std::string_view, double start, double end) -> std::optional<Clip> {
    for (const Line& line : c.lines) {
      if (line.start != start) continue;
      auto it = c.carved.find(line.id);
      if (it == c.carved.end()) return clip_of(end - start);
      // An entry without a value means that nothing can be carved, which differs from having no
      // entry.
      return it->second ? std::optional(clip_of(*it->second)) : std::nullopt;
    }
    return std::nullopt;
  };

  auto extras = choose_extra_references(pool(), "cat", c.primary_slot, c.changes, extractor);

  std::vector<std::pair<std::string, std::int32_t>> got;
  for (const auto& ref : extras) {
    got.emplace_back(ref.provenance.segment_id.value_or("?"), ref.slot);
    EXPECT_EQ(ref.speaker_id, "cat");
    // Ambiguous lines are passed over, so no extra reference may carry the flag.
    EXPECT_FALSE(ref.ambiguous);
    EXPECT_EQ(ref.provenance.meeting_id, kMeeting);
    // Stops the test here if the audio is missing, since the next line dereferences it.
    ASSERT_TRUE(ref.audio_clip);
    EXPECT_DOUBLE_EQ(ref.duration, clip_seconds(*ref.audio_clip));
  }
  EXPECT_EQ(got, c.expected);
}

// Has no embedding window, so its cut begins at the line's own start, which the extractor above
// relies on.
Line long_line(const char* id, double start, double length) {
  return {.id = id, .start = start, .end = start + length, .embedding = voice(2, 0.05f)};
}

// In the first case slot 0 is used and 1 is promised, so only slot 2 is left and the 9.5 s line
// beats those of 9 and 8 s. With two slots free, the 9.5 s line takes 1 and the 9 s line takes 2.
// Where the 12 s line yields no clip, or one of 6.99 s, slot 2 is not lost but goes to the 8 s
// line. The id "gone" belongs to no stored line and must be passed over.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtraReferences,
    ::testing::Values(
        ExtraCase{"LongestTakesTheOneFreeSlot",
                  {long_line("a", 0, 8), long_line("b", 20, 9.5), long_line("c", 40, 9)},
                  {flat("a"), flat("b"), flat("c")},
                  {0},
                  1,
                  {},
                  {{"b", 2}}},
        ExtraCase{"TwoFreeSlotsLowestFirst",
                  {long_line("a", 0, 8), long_line("b", 20, 9.5), long_line("c", 40, 9)},
                  {flat("a"), flat("b"), flat("c")},
                  {},
                  0,
                  {},
                  {{"b", 1}, {"c", 2}}},
        ExtraCase{"EqualLengthsKeepSweepOrder",
                  {long_line("a", 0, 9), long_line("b", 20, 9)},
                  {flat("b"), flat("a")},
                  {},
                  0,
                  {},
                  {{"b", 1}, {"a", 2}}},
        ExtraCase{
            "UnfitLinesArePassedOver",
            {{.id = "amb", .end = 12, .embedding = voice(2), .ambiguous = true},
             {.id = "cop", .start = 20, .end = 32, .embedding = voice(2), .copied = true},
             {.id = "short", .start = 40, .end = 46.9, .embedding = voice(2)},
             {.id = "noemb", .start = 60, .end = 72},
             long_line("fine", 80, 8)},
            {flat("amb"), flat("cop"), flat("short"), flat("noemb"), flat("gone"), flat("fine")},
            {},
            0,
            {{"short", 6.9}},
            {{"fine", 1}}},
        ExtraCase{"OnlyFlatMovesToTheSpeakerCount",
                  {long_line("m", 0, 12), long_line("an", 20, 12), long_line("other", 40, 12),
                   long_line("conf", 60, 12), long_line("un", 80, 12), long_line("fine", 100, 8)},
                  {SweepReassign{"m", "cat", std::nullopt, MatchRule::Margin},
                   SweepReassign{"an", "cat", std::nullopt, MatchRule::Anchor},
                   flat("other", "dan"), SweepConfirm{"conf", "cat", MatchRule::Margin},
                   SweepUnassign{"un"}, flat("fine")},
                  {},
                  0,
                  {},
                  {{"fine", 1}}},
        ExtraCase{"NothingCarvedGivesTheSlotToTheNext",
                  {long_line("a", 0, 8), long_line("b", 20, 12)},
                  {flat("a"), flat("b")},
                  {0},
                  1,
                  {{"b", std::nullopt}},
                  {{"a", 2}}},
        ExtraCase{"ShortCarvedClipIsDropped",
                  {long_line("a", 0, 8), long_line("b", 20, 12)},
                  {flat("a"), flat("b")},
                  {0},
                  1,
                  {{"b", 6.99}, {"a", 7.0}},
                  {{"a", 2}}},
        ExtraCase{
            "NoSlotLeftBesideThePrimary", {long_line("a", 0, 8)}, {flat("a")}, {0, 1}, 2, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Window offsets count from the line's start: 30 + 2 gives 32, and 8 s more gives 40. The negative
// offset is treated as 0, so that cut runs from 50 to 59. Lines without a window give their first
// ten seconds, 70 to 80, or all of a shorter line, 90 to 97.5.
TEST_F(ReassignTest, ExtraReferencesAreCutFromTheEmbeddingWindowElseTheFirstTenSeconds) {
  lib().speaker("cat", "Cat");
  lib().line({.id = "w",
              .start = 30,
              .end = 45,
              .embedding = voice(2),
              .window_start = 2,
              .window_len = 8});
  lib().line({.id = "neg",
              .start = 50,
              .end = 60,
              .embedding = voice(2),
              .window_start = -3,
              .window_len = 9});
  lib().line({.id = "long", .start = 70, .end = 85, .embedding = voice(2)});
  lib().line({.id = "mid", .start = 90, .end = 97.5, .embedding = voice(2)});
  std::vector<std::tuple<std::string, double, double>> carves;
  // Records the requested range and returns no clip, so no slot gets filled and the choice goes on
  // through all four lines.
  ClipExtractor extractor = [&](std::string_view source, double start, double end) {
    carves.emplace_back(std::string(source), start, end);
    return std::optional<Clip>();
  };
  vorma::testing::LogCapture logs;

  const std::vector<SweepChange> changes{flat("w"), flat("neg"), flat("long"), flat("mid")};
  auto extras = choose_extra_references(pool(), "cat", 0, changes, extractor);

  EXPECT_TRUE(extras.empty());
  using Carve = std::tuple<std::string, double, double>;
  // Longest line first: w and long both last 15 s and keep their sweep order, then neg with 10 s
  // and mid with 7.5 s.
  EXPECT_EQ(carves,
            (std::vector<Carve>{
                {"system", 32, 40}, {"system", 70, 80}, {"system", 50, 59}, {"system", 90, 97.5}}));
  EXPECT_TRUE(logs.contains("slot-fill: no carveable audio for segment w (source=system, window "
                            "32.00s..40.00s) — skipping"));
}

// ---- the commit ----

// Ann and Ben have voices; Cat has none yet. s1 is Cat's new voice, s2 a
// second line of the same voice, s3 Ann's line.
class ReassignCommit : public ReassignTest {
protected:
  void SetUp() override {
    ReassignTest::SetUp();
    lib().speaker("ann", "Ann");
    lib().speaker("ben", "Ben");
    lib().speaker("cat", "Cat");
    lib().voice_ref("ann", 0, voice(0));
    lib().voice_ref("ben", 0, voice(1));
  }
  void lines(double s1_length = 10) {
    // Neither s1 nor s2 has a speaker at first, so any speaker found on s2 later comes from the
    // re-match.
    lib().line({.id = "s1", .start = 0, .end = s1_length, .embedding = voice(2)});
    lib().line({.id = "s2", .start = 20, .end = 29, .embedding = voice(2, 0.05f)});
    // Near Ann's stored voice, so the re-match should leave it with her.
    lib().line({.id = "s3",
                .start = 40,
                .end = 49,
                .speaker = "ann",
                .embedding = voice(0, 0.1f),
                .rule = "flat"});
  }

  // Participant pinning is on in every commit made through this helper, while the meeting is not
  // active and no guard applies unless a test says so.
  Result<ReassignOutcome> commit(std::string_view segment_id, std::string_view speaker_id,
                                 std::optional<Clip> clip, bool active = false,
                                 const store::ReassignGuard& guard = store::NoGuard{}) {
    return reassign_commit(state_, *state_.active_matcher, segment_id, speaker_id, std::move(clip),
                           extractor_, active, true, guard);
  }

  // Gives a clip as long as the range asked for; only extra references use it, as the primary clip
  // is passed in by the test.
  ClipExtractor extractor_ = [](std::string_view, double start, double end) {
    return std::optional(clip_of(end - start));
  };
};

// One correction followed through: s1 moves to Cat and becomes her reference in slot 0, the sweep
// then gives her s2 through that voice, and s2, being 9 s long, becomes the extra reference in
// slot 1. Ann's line s3 stays as it was.
TEST_F(ReassignCommit, StoresTheMoveTheNewVoiceAndWhatTheRematchGaveTheSpeaker) {
  lines();

  auto outcome = commit("s1", "cat", clip_of(10));

  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->plan_result, kPlanned);
  EXPECT_EQ(outcome->speaker_label, "Cat");
  // Describes the time before the commit, so it is false although Cat has two references
  // afterwards.
  EXPECT_FALSE(outcome->speaker_had_refs_before);
  EXPECT_TRUE(outcome->participant_added);
  EXPECT_DOUBLE_EQ(outcome->segment_duration_seconds, 10);
  EXPECT_EQ(outcome->confidence, std::nullopt); // Cat had no voice to measure against
  // s2 could only go to Cat through the planned reference.
  EXPECT_EQ(outcome->rematched,
            (std::vector<SegmentAssignment>{
                {"s2", "cat", "Cat", AssignmentKind::Matched, std::nullopt, MatchRule::Flat}}));
  EXPECT_TRUE(outcome->unassigned.empty());
  EXPECT_TRUE(outcome->ghost_evictions.empty());
  ASSERT_TRUE(outcome->primary_created);
  EXPECT_EQ(outcome->primary_created->slot, 0);
  EXPECT_EQ(outcome->primary_created->segment_id, "s1");
  EXPECT_TRUE(outcome->primary_created->has_audio);
  EXPECT_DOUBLE_EQ(outcome->primary_created->duration, 10);
  EXPECT_GT(outcome->primary_created->created_at, 0);
  ASSERT_EQ(outcome->extra_created.size(), 1u);
  EXPECT_EQ(outcome->extra_created[0].slot, 1);
  EXPECT_EQ(outcome->extra_created[0].segment_id, "s2");
  EXPECT_DOUBLE_EQ(outcome->extra_created[0].duration, 9);
  EXPECT_EQ(stored(), "s1|cat|1|manual|NULL|NULL;s2|cat|0|matched|flat|NULL;"
                      "s3|ann|0|matched|flat|NULL / "
                      "ann|0|NULL;ben|0|NULL;cat|0|s1;cat|1|s2 / cat");
  // Not the recorded meeting: the live bank does not learn Cat.
  EXPECT_TRUE(state_.active_matcher->snapshot().empty());
}

TEST_F(ReassignCommit, TheRecordedMeetingsBankLearnsTheStoredReferences) {
  lines();
  // For the active meeting the sweep uses the live bank itself instead of building one from the
  // store, so Ann has to be put there for her line s3 to be scored.
  matcher_upsert_reference(*state_.active_matcher, "ann", 0, voice(0), "Ann");

  auto outcome = commit("s1", "cat", clip_of(10), /*active=*/true);

  ASSERT_TRUE(outcome) << outcome.error().message;
  // Cat's two references appear in the slots they were stored in, beside the untouched entry for
  // Ann.
  EXPECT_EQ(state_.active_matcher->snapshot(),
            (std::vector<CachedSpeaker>{{"ann", {{0, voice(0)}}, "Ann"},
                                        {"cat", {{0, voice(2)}, {1, voice(2, 0.05f)}}, "Cat"}}));
}

TEST_F(ReassignCommit, AnotherSpeakersIdenticalReferenceIsEvictedFromStoreAndBanks) {
  lines();
  lib().voice_ref("ben", 1, voice(2)); // s1's very embedding, once learnt for Ben
  // Both banks are filled by hand with what the store holds for Ben, so that the eviction can be
  // seen in each of them.
  for (auto* bank : {state_.active_matcher.get(), state_.candidate_matcher.get()}) {
    matcher_upsert_reference(*bank, "ben", 0, voice(1), "Ben");
    matcher_upsert_reference(*bank, "ben", 1, voice(2), "Ben");
  }

  auto outcome = commit("s1", "cat", clip_of(10));

  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->ghost_evictions,
            (std::vector<std::pair<std::string, std::int32_t>>{{"ben", 1}}));
  EXPECT_EQ(rows("SELECT slot FROM voice_reference WHERE speakerId = 'ben'"), "0");
  // Only slot 1 goes, because voice 1 in slot 0 differs from the moved line. Cat is missing here
  // since the commit was not for the active meeting.
  const std::vector<CachedSpeaker> ben_left{{"ben", {{0, voice(1)}}, "Ben"}};
  EXPECT_EQ(state_.active_matcher->snapshot(), ben_left);
  EXPECT_EQ(state_.candidate_matcher->snapshot(), ben_left);
}

struct SkipCase {
  const char* name;
  double s1_length;
  std::optional<double> clip;
  bool cat_full;
  // The raw outcome value: the number of a PlanSkipReason.
  std::uint8_t plan_result;
  const char* s2_speaker; // after the re-match
};
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class ReassignSkips : public ReassignCommit, public ::testing::WithParamInterface<SkipCase> {};

// A skipped reference must not stop the correction: the move is stored as manual, and no reference
// is added or lost, neither primary nor extra.
TEST_P(ReassignSkips, TheMoveCommitsWithoutANewReference) {
  const SkipCase& c = GetParam();
  lines(c.s1_length);
  if (c.cat_full)
    for (int slot : {0, 1, 2})
      lib().voice_ref("cat", slot, voice(5 + slot));
  // Taken after Cat's slots are filled, so the later comparison covers those references too.
  const std::string refs_before = rows("SELECT speakerId, slot FROM voice_reference");
  std::optional<Clip> clip;
  if (c.clip) clip = clip_of(*c.clip);

  auto outcome = commit("s1", "cat", clip);

  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->plan_result, c.plan_result);
  EXPECT_FALSE(outcome->primary_created);
  EXPECT_TRUE(outcome->extra_created.empty());
  EXPECT_EQ(rows("SELECT speakerId, manualAssignment FROM segment WHERE id = 's1'"), "cat|1");
  EXPECT_EQ(rows("SELECT speakerId FROM segment WHERE id = 's2'"), c.s2_speaker);
  EXPECT_EQ(rows("SELECT speakerId, slot FROM voice_reference"), refs_before);
}

// The expected values are TooShort (0), NoCarveableAudio (2) and AllSlotsFull (3). In the last
// case Cat does have cached references, but voices 5 to 7 are not the voice of s1 and s2, so s2
// stays without a speaker.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReassignSkips,
    ::testing::Values(
        // Cached references only: nothing knows Cat's voice.
        SkipCase{"LineUnderSevenSeconds", 6.9, 8.0, false, 0, "NULL"},
        // The line itself stands in for the reference the audio could not give.
        SkipCase{"NoCarvedAudio", 10, std::nullopt, false, 2, "cat"},
        SkipCase{"AllSlotsFull", 10, 10.0, true, 3, "NULL"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReassignCommit, ConfidenceComesFromTheSpeakersCachedVoiceWithinTheLimit) {
  // A distance of 0.1 lies within the 0.4 limit and gives 0.75, while 0.45 lies beyond it and
  // gives no confidence at all.
  for (auto [distance, expected] :
       {std::pair{0.1f, std::optional(0.75f)}, std::pair{0.45f, std::optional<float>()}}) {
    SCOPED_TRACE(distance);
    exec("DELETE FROM segment");
    lib().line({.id = "s1", .end = 9, .embedding = voice(0, distance)});

    // Passing no clip keeps the line from being stored as a reference of Ann, so the second round
    // still measures against voice 0 alone.
    auto outcome = commit("s1", "ann", std::nullopt);

    ASSERT_TRUE(outcome) << outcome.error().message;
    ASSERT_EQ(outcome->confidence.has_value(), expected.has_value());
    if (expected) {
      EXPECT_NEAR(*outcome->confidence, *expected, 1e-5);
      EXPECT_NE(rows("SELECT confidence FROM segment WHERE id = 's1'"), "NULL");
    }
  }
}

// Line s4 was already given to Ben by hand, so the guard against claims by others fails when it is
// moved to Cat.
TEST_F(ReassignCommit, AFailedStaleGuardWritesNothing) {
  lines();
  lib().line({.id = "s4",
              .start = 60,
              .end = 70,
              .speaker = "ben",
              .embedding = voice(3),
              .manual = true,
              .kind = "manual"});
  lib().voice_ref("ben", 1, voice(3)); // a ghost the move would evict
  // Lets the test show that the bank keeps the ghost too: banks forget a reference only after the
  // transaction has succeeded.
  matcher_upsert_reference(*state_.active_matcher, "ben", 1, voice(3), "Ben");
  const std::string before = stored();

  auto outcome = commit("s4", "cat", clip_of(10), false, store::NotClaimedByOther{"s4", "cat"});

  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, store::kStalePickAbort);
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(state_.active_matcher->snapshot(),
            (std::vector<CachedSpeaker>{{"ben", {{1, voice(3)}}, "Ben"}}));
}

// Depends on s2 being chosen as an extra reference, because its carve is the moment at which the
// primary line is changed.
TEST_F(ReassignCommit, ALineCopiedBeforeTheTransactionUndoesTheWholeReassignment) {
  lines();
  // Gives the transaction a reference to evict, so the final comparison also shows that the
  // eviction was undone.
  lib().voice_ref("ben", 1, voice(2));
  const std::string before = stored();
  // The extra reference's carve runs after planning: the primary line turns
  // into a copied one before the transaction stores its reference.
  extractor_ = [this](std::string_view, double start, double end) {
    exec("UPDATE segment SET copied = 1 WHERE id = 's1'");
    return std::optional(clip_of(end - start));
  };

  auto outcome = commit("s1", "cat", clip_of(10));

  ASSERT_FALSE(outcome);
  // Checks that the commit failed because of the copied line and not for some other reason.
  EXPECT_NE(outcome.error().message.find("copied"), std::string::npos) << outcome.error().message;
  EXPECT_EQ(stored(), before); // no move, no re-match, no eviction, no reference
}

// The trigger fires when the transaction moves s1, after the sweep has already planned s2 for Cat.
// The planned update of s2 then meets a manual choice and must be skipped, together with the
// reference that was to come from it.
TEST_F(ReassignCommit, LinesTheTransactionSkippedLeaveTheReportsAndTeachNothing) {
  lines();
  // Someone places s2 by hand while the commit runs.
  exec("CREATE TRIGGER race AFTER UPDATE OF speakerId ON segment WHEN NEW.id = 's1' BEGIN "
       "UPDATE segment SET manualAssignment = 1, assignmentKind = 'manual', speakerId = 'ben' "
       "WHERE id = 's2'; END");

  auto outcome = commit("s1", "cat", clip_of(10));

  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_TRUE(outcome->rematched.empty());
  // Skipping s2 does not touch the primary reference, which comes from s1 and is stored as
  // planned.
  EXPECT_TRUE(outcome->primary_created);
  EXPECT_TRUE(outcome->extra_created.empty());
  EXPECT_EQ(rows("SELECT slot, segmentId FROM voice_reference WHERE speakerId = 'cat'"), "0|s1");
  // The choice made by hand wins over the sweep's.
  EXPECT_EQ(rows("SELECT speakerId FROM segment WHERE id = 's2'"), "ben");
}

// The lookup of the line fails before the transaction is reached, so valid speaker and clip
// arguments change nothing.
TEST_F(ReassignCommit, AMissingSegmentFailsBeforeAnyWrite) {
  lines();
  const std::string before = stored();

  auto outcome = commit("nope", "cat", clip_of(10));

  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "Segment nope not found");
  EXPECT_EQ(stored(), before);
}

} // namespace
} // namespace vorma::app::speaker
