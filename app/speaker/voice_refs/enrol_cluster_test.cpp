/*
 * Checks the clustering and the choice of a dominant voice with small tables of cases. Clustering
 * runs on hand-written distance matrices, so each merge can be followed by arithmetic, and both
 * the members and the order of the resulting clusters are compared. The dominance cases start from
 * voices placed at known angles and go through the real matrix and clustering first, then check
 * the verdict, the members and the log line. The remaining tests cover the matrix built from
 * embeddings and the two distance helpers, NaN included.
 */
#include "app/speaker/voice_refs/enrol_cluster.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/speaker/testing/enrol_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker {
namespace {

using testing::enrol::voice;
using Clusters = std::vector<Cluster>;

// A matrix from its upper triangle, row by row: {{d01, d02, ...}, {d12, ...}, ...}.
DistanceMatrix upper(std::size_t n, const std::vector<std::vector<float>>& rows) {
  // Zero filled, so the diagonal is right without being given.
  std::vector<float> values(n * n, 0.0f);
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t k = 0; k < rows[i].size(); ++k) {
      // Row i starts just right of the diagonal: for n = 3, rows[1][0] is the distance between 1
      // and 2. The last item needs no row of its own.
      const std::size_t j = i + 1 + k;
      values[i * n + j] = values[j * n + i] = rows[i][k];
    }
  return DistanceMatrix(n, std::move(values));
}

// Well above the merge threshold, and averages of it stay at 0.9, so these pairs remain apart
// after other merges.
constexpr float kFar = 0.9f;

struct ClusterCase {
  const char* name;
  DistanceMatrix distances;
  Clusters expected;
};

TEST(EnrolCluster, AverageLinkageClusters) {
  // In the case of three close and a fourth at half, 0 and 1 merge at 0.1, which puts 2 at (0.15 +
  // 0.2) / 2 = 0.175 and lets it join, while 3 stays at 0.5. In the case of the moved cluster, {4}
  // comes before {3} because 4 took the place freed by 2; the comparison includes this order.
  const ClusterCase cases[] = {
      {"AtTheThresholdStaysApart", upper(2, {{0.4f}}), {{0}, {1}}},
      {"JustUnderTheThresholdMerges", upper(2, {{0.39f}}), {{0, 1}}},
      // Single linkage would add 2 (0.3 from 0); the average (0.45) keeps it out.
      {"AverageNotNearestMember", upper(3, {{0.1f, 0.3f}, {0.6f}}), {{0, 1}, {2}}},
      {"ThreeCloseAndAFourthAtHalf",
       upper(4, {{0.1f, 0.2f, 0.5f}, {0.15f, 0.5f}, {0.5f}}),
       {{0, 1, 2}, {3}}},
      // Merging 1 and 2 moves the last cluster (4) into position 2, with its
      // distances: 0 and 4 then merge at 0.3 and 3 moves into position 2.
      {"LastClusterTakesTheFreedPlace",
       upper(5, {{kFar, kFar, kFar, 0.3f}, {0.1f, kFar, kFar}, {kFar, kFar}, {kFar}}),
       {{0, 4}, {1, 2}, {3}}},
      {"MovedClusterWithoutMergeKeepsItsPlace",
       upper(5, {{kFar, kFar, kFar, kFar}, {0.1f, kFar, kFar}, {kFar, kFar}, {kFar}}),
       {{0}, {1, 2}, {4}, {3}}},
      {"Empty", DistanceMatrix(0, {}), {}},
  };
  for (const ClusterCase& c : cases)
    EXPECT_EQ(cluster_candidates(c.distances), c.expected) << c.name;
}

TEST(EnrolCluster, MatrixHoldsCosineDistancesOfTheCandidates) {
  std::vector<Candidate> candidates(3);
  candidates[0].embedding = voice(0);
  // The second argument is an angle in degrees: 1 - cos 60 = 0.5. Different axes are at right
  // angles, hence the 1.0 for candidate 2.
  candidates[1].embedding = voice(0, 60);
  candidates[2].embedding = voice(1);
  const DistanceMatrix d(candidates);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_FLOAT_EQ(d(0, 1), 0.5f);
  EXPECT_FLOAT_EQ(d(1, 0), 0.5f);
  EXPECT_FLOAT_EQ(d(0, 2), 1.0f);
  // Compared exactly, because the diagonal is never computed and keeps its initial 0.
  EXPECT_EQ(d(1, 1), 0.0f);
}

// Needs one duration for each voice, as both lists are read with the same index.
std::vector<Candidate> candidates_of(const std::vector<std::vector<float>>& voices,
                                     const std::vector<double>& durations) {
  std::vector<Candidate> out(voices.size());
  for (std::size_t i = 0; i < voices.size(); ++i) {
    out[i].segment = i;
    out[i].embedding = voices[i];
    out[i].duration = durations[i];
  }
  return out;
}

struct DominanceCase {
  const char* name;
  std::vector<std::vector<float>> voices;
  std::vector<double> durations;
  std::vector<OverflowCandidate> overflow;
  Dominance::Kind kind;
  Cluster members;
  const char* log; // a line expected, or "" for none about this channel
};

TEST(EnrolCluster, DominantCluster) {
  // At 45 degrees from both voices its cosine distance is about 0.29, close enough to be credited.
  // Only the order of the clusters decides which one gets it, for a share of 20 / 30.
  const std::vector<float> between = {1, 1, 0, 0, 0, 0, 0, 0}; // as near voice(0) as voice(0, 90)
  // Where overflow credits the cluster of its voice, the first two lines own 20 of 50, but the
  // single third line gets both overflow times and reaches 30 of 50, exactly 60%. So the cluster
  // with fewer members can win. Where overflow lies near the medoid, the cluster owns all 60 and
  // holds every candidate, hence no log line; the edge case leaves it 30 of 60.
  const DominanceCase cases[] = {
      {"NoCandidates", {}, {}, {}, Dominance::Kind::None, {}, ""},
      {"NoSpeechTime", {voice(0)}, {0}, {}, Dominance::Kind::None, {}, ""},
      {"OneCandidateOwnsAll", {voice(0)}, {8}, {}, Dominance::Kind::Dominant, {0}, ""},
      {"ThreeOfFourOwnSeventyFivePercent",
       {voice(0), voice(0, 5), voice(0, 10), voice(1)},
       {8, 8, 8, 8},
       {},
       Dominance::Kind::Dominant,
       {0, 1, 2},
       "auto-enrol: channel system — enrolling from dominant cluster (3 of 4 segments, 75% of "
       "duration), ignoring 1 outlier segment(s)"},
      {"SixtyPercentIsEnough",
       {voice(0), voice(1)},
       {6, 4},
       {},
       Dominance::Kind::Dominant,
       {0},
       "(1 of 2 segments, 60% of duration), ignoring 1 outlier"},
      {"EqualHalvesAreDeclined",
       {voice(0), voice(1)},
       {8, 8},
       {},
       Dominance::Kind::NoDominantVoice,
       {},
       "auto-enrol: channel system has no dominant voice — top cluster owns 50% of eligible "
       "duration across 2 cluster(s) (need 60%); declining"},
      {"OverflowCreditsTheClusterOfItsVoice",
       {voice(0), voice(0, 5), voice(1)},
       {10, 10, 10},
       {{10, voice(1, 3)}, {10, voice(1, 6)}},
       Dominance::Kind::Dominant,
       {2},
       "(1 of 3 segments, 60% of duration), ignoring 2 outlier"},
      {"OverflowOfNoClusterCountsOnlyInTheTotal",
       {voice(0), voice(0, 5)},
       {10, 10},
       {{20, voice(2)}},
       Dominance::Kind::NoDominantVoice,
       {},
       "top cluster owns 50%"},
      // The medoid is the 20-degree line: 50 degrees lies 30 from it and is
      // credited; -35 lies 55 from it (0.43) though only 35 from the first line.
      {"OverflowNearTheMedoidIsCredited",
       {voice(0), voice(0, 20), voice(0, 40)},
       {10, 10, 10},
       {{30, voice(0, 50)}},
       Dominance::Kind::Dominant,
       {0, 1, 2},
       ""},
      {"OverflowNearOnlyAnEdgeMemberIsNot",
       {voice(0), voice(0, 20), voice(0, 40)},
       {10, 10, 10},
       {{30, voice(0, -35)}},
       Dominance::Kind::NoDominantVoice,
       {},
       "top cluster owns 50%"},
      {"OverflowEquallyNearTwoClustersCreditsTheEarlier",
       {voice(0), voice(0, 90)},
       {10, 10},
       {{10, between}},
       Dominance::Kind::Dominant,
       {0},
       "(1 of 2 segments, 67% of duration)"},
  };
  for (const DominanceCase& c : cases) {
    const std::vector<Candidate> candidates = candidates_of(c.voices, c.durations);
    const DistanceMatrix distances(candidates);
    const Clusters clusters = cluster_candidates(distances);
    // Opened for each case and after the clustering, so a line logged by an earlier case cannot
    // satisfy this one.
    vorma::testing::LogCapture logs;
    const Dominance got = dominant_cluster(clusters, distances, candidates, c.overflow, "system");
    EXPECT_EQ(got.kind, c.kind) << c.name;
    EXPECT_EQ(got.members, c.members) << c.name;
    // An empty expectation demands silence about the channel; it does not skip the check.
    if (*c.log)
      EXPECT_TRUE(logs.contains(c.log)) << c.name;
    else
      EXPECT_FALSE(logs.contains("auto-enrol: channel system")) << c.name;
  }
}

TEST(EnrolCluster, DistanceSumAndMin) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The NaN lies between 0 and 3 only, so sums and minima taken from 1 or 2 are unaffected.
  const DistanceMatrix d = upper(4, {{0.25f, 0.5f, nan}, {0.125f, 0.75f}, {1.0f}});
  const std::vector<std::size_t> all = {0, 1, 2, 3};
  const std::vector<std::size_t> none;
  // `all` includes item 1 itself, which adds 0.
  EXPECT_FLOAT_EQ(distance_sum(d, 1, all), 0.25f + 0.125f + 0.75f);
  EXPECT_EQ(distance_sum(d, 1, none), 0.0f);
  EXPECT_FLOAT_EQ(distance_min(d, 2, std::vector<std::size_t>{0, 3}), 0.5f);
  EXPECT_FLOAT_EQ(distance_min(d, 0, std::vector<std::size_t>{3, 2}), 0.5f); // NaN skipped
  EXPECT_EQ(distance_min(d, 0, none), std::numeric_limits<float>::max());
  // The only distance is NaN, so the result is the same as for an empty list.
  EXPECT_EQ(distance_min(d, 0, std::vector<std::size_t>{3}), std::numeric_limits<float>::max());
}

} // namespace
} // namespace vorma::app::speaker
