/*
 * Checks how the known voices are ranked against one line and how the result is written as JSON.
 * The set-up prepares lines with and without a usable embedding and two removed speakers, and each
 * test then adds the references it needs. Because a reference's distance is chosen when it is
 * made, the expected order and values can be written down directly.
 */
#include "app/speaker/store/ranking.h"

#include <gtest/gtest.h>

#include "app/speaker/testing/reassign_fixture.h"
#include "app/speaker/testing/vrs_fixture.h"

namespace vorma::app::speaker::store {
namespace {

using testing::reassign::blob;
using testing::reassign::voice;
using Ids = std::vector<std::string>;

// Every reference lies on axis 0 bent by its own amount, so a line on axis 0
// sits at exactly that distance from each.
class Ranking : public testing::vrs::VoiceRefLibrary {
protected:
  void SetUp() override {
    VoiceRefLibrary::SetUp();
    for (const char* id : {"ann", "bob", "carl", "zed"})
      speaker(id);
    // The three kinds of line a ranking can meet: one with a voice, one with no embedding at all,
    // and one whose blob is there but holds zero bytes.
    line({.id = "g", .embedding = blob(voice(0))});
    line({.id = "silent", .embedding = std::nullopt});
    line({.id = "empty", .embedding = std::vector<std::uint8_t>{}});
    // Removed in the opposite order to the expected carl, zed, so the tests notice if the list is
    // not sorted.
    removed("zed");
    removed("carl");
  }

  void reference(std::string_view speaker_id, int slot, float distance) {
    voice_ref(speaker_id, slot, {.embedding = blob(voice(0, distance))});
  }
};

TEST_F(Ranking, EveryVoiceNearestFirstWithTheRemovedListedApart) {
  reference("ann", 0, 0.3f);
  reference("bob", 0, 0.6f);
  reference("bob", 1, 0.1f); // a speaker is as near as its nearest reference
  reference("carl", 0, 0.2f);

  auto ranking = rank_speakers_for_segment(pool(), "g");
  ASSERT_TRUE(ranking) << ranking.error().message;
  EXPECT_EQ(ranking->basis, "ranked");
  // A removed speaker still ranks at its distance; the picker marks it.
  ASSERT_EQ(ranking->speakers.size(), 3u);
  // Bob's references lie at 0.6 and 0.1, and the nearer one puts him first. Zed has no reference,
  // so he is missing here and appears only among the removed.
  const std::pair<const char*, float> expected[] = {{"bob", 0.1f}, {"carl", 0.2f}, {"ann", 0.3f}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ranking->speakers[i].speaker_id, expected[i].first) << i;
    EXPECT_NEAR(ranking->speakers[i].distance, expected[i].second, 1e-5) << i;
  }
  EXPECT_EQ(ranking->removed_speaker_ids, (Ids{"carl", "zed"}));
}

TEST_F(Ranking, WithoutAVoiceToCompareTheBasisSaysWhy) {
  // The "silent" line without references expects "no-embedding": the line's own voice is checked
  // before the references are.
  const struct {
    const char* name;
    const char* segment;
    bool references;
    const char* basis;
  } cases[] = {
      {"no embedding", "silent", true, "no-embedding"},
      {"empty embedding", "empty", true, "no-embedding"},
      {"no embedding, no references", "silent", false, "no-embedding"},
      {"no references", "g", false, "no-references"},
  };
  for (const auto& c : cases) {
    // The cases share one store, so references from the case before must go first.
    exec("DELETE FROM voice_reference");
    if (c.references) reference("ann", 0, 0.3f);
    auto ranking = rank_speakers_for_segment(pool(), c.segment);
    ASSERT_TRUE(ranking) << c.name << ": " << ranking.error().message;
    EXPECT_EQ(ranking->basis, c.basis) << c.name;
    EXPECT_TRUE(ranking->speakers.empty()) << c.name;
    // The removed speakers come with every basis.
    EXPECT_EQ(ranking->removed_speaker_ids, (Ids{"carl", "zed"})) << c.name;
  }
}

TEST_F(Ranking, AMissingSegmentIsNamed) {
  auto ranking = rank_speakers_for_segment(pool(), "gone");
  ASSERT_FALSE(ranking);
  EXPECT_EQ(ranking.error().message, "Segment gone not found");
}

TEST(RankingJson, DistancesKeepTheirSinglePrecisionForm) {
  // Widened to double, 0.1f would print as 0.10000000149011612; the JSON has to say 0.1.
  const SegmentSpeakerRanking ranking{{{"bob", 0.1f}, {"ann", 0.3f}}, "ranked", {"carl"}};
  EXPECT_EQ(
      segment_speaker_ranking_json(ranking).dump(),
      R"({"speakers":[{"speakerId":"bob","distance":0.1},{"speakerId":"ann","distance":0.3}],)"
      R"("basis":"ranked","removedSpeakerIds":["carl"]})");
  // With nothing to list, both arrays are still written as [] rather than left out.
  EXPECT_EQ(segment_speaker_ranking_json({{}, "no-embedding", {}}).dump(),
            R"({"speakers":[],"basis":"no-embedding","removedSpeakerIds":[]})");
}

} // namespace
} // namespace vorma::app::speaker::store
