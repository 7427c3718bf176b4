/*
 * Checks the scan for a speaker's voice in other meetings against a real test database, from the
 * confidence tiers up to the ordering of results. The fixture enrols Ann and Bob on two different
 * voices, and each test lays out meetings whose unassigned lines sit at a chosen distance from
 * Ann's voice. The scan then runs through one helper that also records the progress calls, so
 * tests can compare both the candidates and the exact progress sequence. Further tests cover
 * failing reads, the participation query, the progress event and the JSON form.
 */
#include "app/speaker/voice_refs/scan.h"

#include <cmath>
#include <limits>
#include <utility>

#include <gtest/gtest.h>

#include "app/speaker/testing/learn_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker {
namespace {

using testing::learn::Line;
using testing::learn::voice;
using Progress = std::vector<std::pair<std::size_t, std::size_t>>;

// A voice at cosine distance about `d` from `voice(0)`.
std::vector<float> ann_at(float d) {
  // The first component carries the similarity and the last one tops the vector up to length 1.
  // For d = 0.2 they are 0.8 and 0.6, and 0.64 + 0.36 = 1, so the cosine with a unit vector on the
  // first axis is 0.8 and the distance 0.2.
  auto v = voice(0);
  v[0] = 1.0f - d;
  // The root needs 1 - d to lie within -1 and 1, so d has to stay between 0 and 2.
  v[testing::learn::kVoiceDims - 1] = std::sqrt(1.0f - v[0] * v[0]);
  return v;
}

// Both limits count as inside their tier: 0.27 with 3 lines is still high and 0.34 is still
// medium, while 0.341 is low. A single line is low however close it is, as 0.10 shows, but a count
// of 0 is not held back in that way.
TEST(ScanConfidenceTier, ByDistanceAndLineCount) {
  const struct {
    float distance;
    std::uint64_t count;
    std::string_view tier;
  } cases[] = {
      {0.30f, 2, "medium"}, {0.25f, 3, "high"}, {0.30f, 3, "medium"}, {0.25f, 2, "medium"},
      {0.10f, 1, "low"},    {0.27f, 3, "high"}, {0.34f, 5, "medium"}, {0.35f, 5, "low"},
      {0.20f, 0, "medium"}, {0.341f, 2, "low"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scan_confidence_tier(c.distance, c.count), c.tier) << c.distance << " x" << c.count;
}

// Ann and Bob get one reference each, on different voices, so a line built by ann_at has a known
// distance to Ann and a clearly different one to Bob.
class SpeakerScan : public testing::learn::LearnTest {
protected:
  void SetUp() override {
    LearnTest::SetUp();
    speaker("ann", "Ann");
    speaker("bob", "Bob");
    voice_ref("ann", 0, voice(0));
    voice_ref("bob", 0, voice(1));
  }

  // A meeting `hours_ago` old with `n` unassigned lines of Ann's voice at distance `d`.
  void meeting_with(std::string_view id, double hours_ago, int n, float d) {
    // A larger hours_ago gives an older meeting, which the ordering test relies on to break ties.
    meeting(id, "", now_seconds() - hours_ago * 3600);
    // Lines last 8 s and start 10 s apart, so they never overlap and each adds 8000 ms to the
    // claimable time.
    for (int i = 0; i < n; ++i)
      line({.id = fmt::format("{}-{}", id, i),
            .meeting = std::string(id),
            .start = 10.0 * i,
            .end = 10.0 * i + 8,
            .embedding = ann_at(d)});
  }

  // Progress is appended and not cleared here, so a test that scans more than once sees the calls
  // of all its scans in a row.
  Result<std::vector<ScanCandidate>> scan(std::string_view speaker_id = "ann") {
    return scan_speaker_meetings(pool(), speaker_id, [this](std::size_t done, std::size_t total) {
      progress.emplace_back(done, total);
    });
  }

  // Joins the ids in result order, so one string comparison checks both which meetings were found
  // and how they are sorted.
  std::string found_ids(const std::vector<ScanCandidate>& found) {
    std::string out;
    for (const auto& c : found)
      out += (out.empty() ? "" : ",") + c.meeting_id;
    return out;
  }

  Progress progress;
};

// Cid has no voice reference, so the scan returns before its first progress call, even though a
// meeting with usable lines exists.
TEST_F(SpeakerScan, ASpeakerWithoutReferencesEndsAtOnce) {
  speaker("cid");
  meeting_with("m1", 1, 2, 0.1f);
  auto found = scan("cid");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_TRUE(found->empty());
  EXPECT_TRUE(progress.empty());
}

// Ann does have a reference, so the scan gets as far as its closing report, which is 0 of 0 when
// there are no meetings.
TEST_F(SpeakerScan, AnEmptyLibraryReportsOnce) {
  auto found = scan();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_TRUE(found->empty());
  EXPECT_EQ(progress, (Progress{{0, 0}}));
}

// Bob's meeting has an empty line too, but it matches his voice and so does not move to Ann. The
// import holds a line close to Ann and still must not show up.
TEST_F(SpeakerScan, MeetingsWhereLinesWouldMoveToTheSpeaker) {
  meeting_with("claims", 1, 3, 0.1f);
  meeting_with("joined", 2, 3, 0.1f); // Ann is a participant there already
  participant("joined", "ann");
  meeting("bobs", "", now_seconds() - 3 * 3600);
  line({.id = "b1", .meeting = "bobs", .speaker = "bob", .embedding = voice(1)});
  line({.id = "b2", .meeting = "bobs", .embedding = voice(1)});
  exec("INSERT INTO meeting (id, startedAt, state, contentKind) "
       "VALUES ('import', 1, 'ended', 'import'), ('later', 1, 'scheduled', 'meeting')");
  line({.id = "i1", .meeting = "import", .embedding = ann_at(0.1f)});

  vorma::testing::LogCapture logs;
  auto found = scan();
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found_ids(*found), "claims");
  const ScanCandidate& c = found->front();
  EXPECT_EQ(c.claimable_count, 3u);
  // Three lines of 8 s each make 24000 ms.
  EXPECT_EQ(c.claimable_duration_ms, 24000);
  EXPECT_NEAR(c.best_distance, 0.1f, 1e-5);
  EXPECT_EQ(c.confidence, "high");
  EXPECT_EQ(c.sample_text, "words");
  // Five meetings exist but the total is 3. A call precedes each meeting with the number already
  // done, and the last call reports 3 of 3.
  EXPECT_EQ(progress, (Progress{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  EXPECT_TRUE(logs.contains("scan: speaker ann \u2014 1 candidate meetings of 3 scanned"));
  // Nothing was written.
  EXPECT_EQ(rows("SELECT count(*) FROM segment WHERE speakerId = 'ann'"), "0");
}

// The four lines are built to pull the results apart: the closest line is the redacted one, and
// two visible lines tie for the longest at 12 s.
TEST_F(SpeakerScan, ClaimedTimeSampleAndBestDistance) {
  meeting("m1");
  line({.id = "short",
        .meeting = "m1",
        .start = 0,
        .end = 8.0005,
        .embedding = ann_at(0.2f),
        .text = "first"});
  line({.id = "long",
        .meeting = "m1",
        .start = 10,
        .end = 22,
        .embedding = ann_at(0.3f),
        .text = "longest"});
  line({.id = "hidden",
        .meeting = "m1",
        .start = 30,
        .end = 50,
        .embedding = ann_at(0.15f),
        .text = "secret"});
  line({.id = "same",
        .meeting = "m1",
        .start = 60,
        .end = 72,
        .embedding = ann_at(0.35f),
        .text = "as long"});
  exec("UPDATE segment SET redacted = 1 WHERE id = 'hidden'");
  auto found = scan();
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 1u);
  const ScanCandidate& c = found->front();
  EXPECT_EQ(c.claimable_count, 4u);
  // The first line lasts 8000.5 ms and counts as 8000, which gives 52000 ms in all.
  EXPECT_EQ(c.claimable_duration_ms, 8000 + 12000 + 20000 + 12000); // each truncated
  // The redacted line scores but is no sample; the first of equal lengths stays.
  EXPECT_EQ(c.sample_text, "longest");
  EXPECT_NEAR(c.best_distance, 0.15f, 1e-5);
  EXPECT_EQ(c.confidence, "high");
}

// Both meetings have a line at 0.45 that only the margin rule would fill. The first is dropped
// because none of its lines gets a strict score. The second is kept by its line at 0.2, and its
// count of 2 then includes the margin line as well.
TEST_F(SpeakerScan, DistancesAreScoredAsTheStrictMatcherDoes) {
  // 0.45 is past the threshold: with Bob's voice far behind, the re-match
  // fills an empty line by the margin rule, but a strict score picks nobody.
  meeting_with("margin-only", 1, 2, 0.45f);
  meeting_with("mixed", 2, 1, 0.45f);
  participant("margin-only", "bob");
  participant("mixed", "bob");
  line(
      {.id = "mixed-close", .meeting = "mixed", .start = 50, .end = 58, .embedding = ann_at(0.2f)});
  auto found = scan();
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found_ids(*found), "mixed");
  EXPECT_EQ(found->front().claimable_count, 2u);
  EXPECT_NEAR(found->front().best_distance, 0.2f, 1e-5);
}

// Redaction hides the text but not the voice, so the meeting stays a candidate with an empty
// sample.
TEST_F(SpeakerScan, AllRedactedStillCountsWithoutASample) {
  meeting_with("m1", 1, 2, 0.3f);
  exec("UPDATE segment SET redacted = 1");
  auto found = scan();
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().sample_text, "");
  EXPECT_EQ(found->front().confidence, "medium");
}

// The count outranks the distance: the single line at 0.05 is the closest of all and still comes
// last, behind two lines at 0.30. The two meetings at 0.25 tie on both, so the newer one goes
// first.
TEST_F(SpeakerScan, MoreLinesFirstThenTheCloserVoiceThenNewestFirst) {
  meeting_with("one", 1, 1, 0.05f);
  meeting_with("two-far", 2, 2, 0.30f);
  meeting_with("two-near", 3, 2, 0.25f);
  meeting_with("two-near-older", 4, 2, 0.25f);
  meeting_with("three", 5, 3, 0.30f);
  auto found = scan();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found_ids(*found), "three,two-near,two-near-older,two-far,one");
  std::string tiers;
  for (const auto& c : *found)
    tiers += c.confidence + " ";
  EXPECT_EQ(tiers, "medium medium medium medium low ");
}

// Renaming a table makes the read that needs it fail. The name is restored after each case because
// a later case only reaches its own read when the earlier ones succeed.
TEST_F(SpeakerScan, FailuresEndTheScan) {
  meeting_with("m1", 1, 1, 0.1f);
  const struct {
    const char* table;
    const char* error;
  } cases[] = {
      {"voice_reference", "failed to fetch voice references: "},
      {"meeting_participant", "failed to fetch speaker participation: "},
      {"segment", "failed to fetch segments for m1: "},
  };
  for (const auto& c : cases) {
    exec(fmt::format("ALTER TABLE {0} RENAME TO {0}_gone", c.table));
    auto found = scan();
    ASSERT_FALSE(found) << c.table;
    EXPECT_TRUE(found.error().message.starts_with(c.error)) << found.error().message;
    exec(fmt::format("ALTER TABLE {0}_gone RENAME TO {0}", c.table));
  }
}

// Bob's participation in m2 must not leak into Ann's set.
TEST_F(SpeakerScan, ParticipationIsTheSpeakersMeetings) {
  meeting("m1");
  meeting("m2");
  meeting("m3");
  participant("m1", "ann");
  participant("m3", "ann");
  participant("m2", "bob");
  auto ids = fetch_speaker_participation_meeting_ids(pool(), "ann");
  ASSERT_TRUE(ids) << ids.error().message;
  EXPECT_EQ(*ids, (std::set<std::string, std::less<>>{"m1", "m3"}));
}

TEST_F(SpeakerScan, ProgressAndCandidateJson) {
  emit_scan_progress(app_, "ann", 2, 5);
  EXPECT_EQ(
      events("speaker:scan_progress"),
      (std::vector<OrderedJson>{OrderedJson::parse(R"({"speakerId":"ann","done":2,"total":5})")}));

  // 12.5 and 0.25 are exact in binary, so the dumped text has no rounding digits. The comparison
  // is on text and therefore fixes the key order too, and a missing title has to appear as null.
  const ScanCandidate c{"m", std::nullopt, 12.5, 3, 24000, 0.25f, "high", "hi"};
  EXPECT_EQ(scan_candidate_json(c).dump(),
            R"({"meetingId":"m","title":null,"date":12.5,"claimableCount":3,)"
            R"("claimableDurationMs":24000,"bestDistance":0.25,"confidence":"high",)"
            R"("sampleText":"hi"})");
}

} // namespace
} // namespace vorma::app::speaker
