/*
 * Runs the candidate walk on a fixture library of meetings, lines and fake audio. Most cases call
 * `offered()`, which lists ann's candidates as comma-joined ids in offer order. The fixture also
 * records each cut, so a test can check how much audio work was done as well as what came back.
 * Meeting ages set the recency order, and `voice_at` sets how far a line's voice lies from the
 * stored reference.
 */
#include "app/speaker/store/voice_ref_candidates.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/speaker/testing/review_fixture.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker::store {
namespace {

using testing::review::Line;

// A voice at cosine distance about `d` from the stored reference (1, 0, 0).
std::vector<std::uint8_t> voice_at(float d) {
  // Builds a unit vector whose first component is the cosine: for d = 0.2 it is (0.8, 0.6, 0),
  // whose dot product with (1, 0, 0) is 0.8, so the distance is 0.2 up to rounding.
  const float c = 1.0f - d;
  const float v[] = {c, std::sqrt(1.0f - c * c), 0.0f};
  return inference::embedding_to_blob(v);
}

class VoiceRefCandidates : public testing::review::ReviewLibrary {
protected:
  void SetUp() override {
    ReviewLibrary::SetUp();
    speaker("ann", "Ann");
    speaker("bob", "Bob");
  }

  // Writes the row with plain SQL, so a test can fill a chosen slot without going through the
  // store's own slot choice.
  void ref(std::string_view speaker_id, int slot, std::vector<std::uint8_t> embedding) {
    exec(fmt::format("INSERT INTO voice_reference (speakerId, slot, embedding, duration, "
                     "createdAt) VALUES ('{}', {}, {}, 8, 1)",
                     speaker_id, slot, testing::vrs::sql_blob(embedding)));
  }
  void ann_ref() {
    const float v[] = {1.0f, 0.0f, 0.0f};
    ref("ann", 0, inference::embedding_to_blob(v));
  }

  // Ann's line; 9 s long unless told.
  void ann_line(Line l) {
    l.speaker = "ann";
    line(l);
  }

  std::string offered() {
    auto listed = fetch_voice_ref_candidates(pool(), audio.opener(), "ann");
    // A failure becomes visible text; otherwise a test expecting an empty list could pass on an
    // error.
    if (!listed) return "error: " + listed.error().message;
    return ids_of(*listed);
  }
};

TEST_F(VoiceRefCandidates, AFullSpeakerGetsNothingWithoutTheLineQuery) {
  meeting("m1");
  ann_line({.id = "a", .meeting = "m1"});
  // Slots 0, 1 and 2 are all that a speaker has.
  for (int slot = 0; slot < 3; ++slot)
    ref("ann", slot, voice_at(0.5f));
  // Were the line query run, it would fail.
  exec("ALTER TABLE sync_state RENAME TO sync_state_gone");
  EXPECT_EQ(offered(), "");
  EXPECT_TRUE(audio.cuts.empty());
}

TEST_F(VoiceRefCandidates, OnlyTheSpeakersRecentCleanLongLines) {
  meeting("m1", {.title = "Weekly", .days_ago = 1});
  meeting("old", {.days_ago = 9});
  // Started before "old" but landed two days ago, so it shows that the age limit follows the
  // landing time and not the start.
  meeting("phone", {.days_ago = 10, .landed_days_ago = 2});
  ann_line({.id = "ok", .meeting = "m1"});
  // 26.9 - 20 = 6.9 s, just under the minimum length.
  ann_line({.id = "6.9", .meeting = "m1", .start = 20, .end = 26.9});
  ann_line({.id = "no-embedding", .meeting = "m1", .embedding = std::nullopt});
  ann_line({.id = "ambiguous", .meeting = "m1", .ambiguous = true});
  ann_line({.id = "redacted", .meeting = "m1", .redacted = true});
  ann_line({.id = "copied", .meeting = "m1", .copied = true});
  ann_line({.id = "too-old", .meeting = "old"});
  ann_line({.id = "landed", .meeting = "phone", .text = "from the phone"});
  line({.id = "bobs", .meeting = "m1", .speaker = "bob"});

  auto listed = fetch_voice_ref_candidates(pool(), audio.opener(), "ann");
  ASSERT_TRUE(listed) << listed.error().message;
  // No stored reference: every key is infinite and the newest landing leads.
  EXPECT_EQ(ids_of(*listed), "ok,landed");
  // Stops the test before the indexing below could run past a short list.
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0],
            (VoiceRefCandidate{"ok", "m1", "words", "Weekly", now_ - 1 * 86400.0, 9}));
  EXPECT_EQ((*listed)[1].sample_text, "from the phone");
  // The date is the meeting's start, ten days back, although landing time decided whether the line
  // qualified.
  EXPECT_EQ((*listed)[1].date, now_ - 10 * 86400.0);
}

TEST_F(VoiceRefCandidates, WithoutReferencesSixInRecencyOrderTwoPerMeeting) {
  for (int m = 0; m < 4; ++m) {
    const std::string id = fmt::format("m{}", m);
    meeting(id, {.days_ago = 1.0 + m});
    // The lengths are 20, 19 and 18 s, so within a meeting the lines are walked in the order 0, 1,
    // 2.
    for (int i = 0; i < 3; ++i)
      ann_line({.id = fmt::format("{}-{}", id, i),
                .meeting = id,
                .start = 100.0 * i,
                .end = 100.0 * i + 20 - i});
  }
  EXPECT_EQ(offered(), "m0-0,m0-1,m1-0,m1-1,m2-0,m2-1");
  // A meeting's third line is never cut once two were taken.
  EXPECT_EQ(audio.cuts.size(), 8u);
}

TEST_F(VoiceRefCandidates, ClipMustLastSevenSeconds) {
  meeting("m1");
  // The line lasts 9 s, but its window runs from 1 to 6, so the clip is only 5 s.
  ann_line({.id = "narrow", .meeting = "m1", .end = 9, .window_start = 1, .window_len = 5});
  // Exactly 7 s, which both length checks let through.
  ann_line({.id = "seven", .meeting = "m1", .start = 20, .end = 27});
  meeting("silent", {.days_ago = 2});
  ann_line({.id = "unheard", .meeting = "silent"});
  audio.silent_meetings.insert("silent");
  EXPECT_EQ(offered(), "seven");
  // The cut in the silent meeting is recorded as well. The narrow line comes first because it is
  // the longer of the two in the newer meeting.
  EXPECT_EQ(audio.cuts.size(), 3u);
  EXPECT_EQ(audio.cuts[0].start, 1);
  EXPECT_EQ(audio.cuts[0].end, 6);
}

TEST_F(VoiceRefCandidates, MostDifferentFirstAndNearRepeatsLeftOut) {
  ann_ref();
  meeting("m1", {.days_ago = 1});
  meeting("m2", {.days_ago = 2});
  meeting("m3", {.days_ago = 3});
  ann_line({.id = "near", .meeting = "m1", .embedding = voice_at(0.04f)});
  ann_line({.id = "close", .meeting = "m1", .start = 20, .end = 28, .embedding = voice_at(0.2f)});
  ann_line({.id = "far", .meeting = "m2", .embedding = voice_at(0.6f)});
  ann_line({.id = "edge", .meeting = "m3", .embedding = voice_at(0.05f)});
  ann_line({.id = "under", .meeting = "m3", .start = 20, .end = 28, .embedding = voice_at(0.049f)});
  // Recency alone would give close, far, edge; sorting by distance gives 0.6, 0.2, 0.05. The lines
  // at 0.04 and 0.049 are dropped as repeats.
  EXPECT_EQ(offered(), "far,close,edge");

  // The edge line's distance in single precision is the first one at or past the cut-off.
  const float stored[] = {1.0f, 0.0f, 0.0f};
  const float edge =
      inference::cosine_distance(stored, inference::embedding_from_blob(voice_at(0.05f)));
  EXPECT_GE(edge, 0.05f);
  EXPECT_LT(edge, 0.0500002f);
}

TEST_F(VoiceRefCandidates, WalkEndsAfterTwentyFourCuts) {
  for (int m = 0; m < 24; ++m) {
    const std::string id = fmt::format("m{:02}", m);
    // The silent meetings span 1 to 3.3 days ago, so all of them are walked before "heard" and use
    // up the budget.
    meeting(id, {.days_ago = 1.0 + m * 0.1});
    ann_line({.id = id, .meeting = id});
    audio.silent_meetings.insert(id);
  }
  meeting("heard", {.days_ago = 7});
  ann_line({.id = "heard", .meeting = "heard"});
  EXPECT_EQ(offered(), "");
  EXPECT_EQ(audio.cuts.size(), 24u);
}

TEST_F(VoiceRefCandidates, JsonKeysInOrder) {
  const VoiceRefCandidate candidate{"g", "m", "hello", std::nullopt, 12.5, 8.0};
  // An absent title is written as null and its key is kept.
  EXPECT_EQ(voice_ref_candidate_json(candidate).dump(),
            R"({"segmentId":"g","meetingId":"m","meetingTitle":null,"date":12.5,"duration":8.0,)"
            R"("sampleText":"hello"})");
}

} // namespace
} // namespace vorma::app::speaker::store
