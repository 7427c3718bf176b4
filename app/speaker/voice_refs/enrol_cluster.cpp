/*
 * Groups a participant's candidate embeddings into voices and decides whether one voice owns
 * enough of the speech to enrol from. Pairwise distances are computed once into a matrix;
 * clustering repeatedly merges the closest pair on a working copy of it; the dominance step then
 * adds up durations per cluster. Overflow candidates are not in the matrix, so they are compared
 * with one representative of each cluster. Clusters hold indices into the candidate list, so the
 * matrix, the clusters and the candidates passed along must come from the same list in the same
 * order.
 */
#include "app/speaker/voice_refs/enrol_cluster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "vorma-core/log.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {

namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::voice_refs::auto_enrol_planner";

// The member nearest to all the others; the lower index on a tie.
std::size_t medoid(const DistanceMatrix& distances, const Cluster& members) {
  // The cluster must not be empty. Its members are ascending, so front() is the lowest index, and
  // the strict comparison below keeps it on a tie. A member's distance to itself is 0 and does not
  // disturb the sums.
  std::size_t best = members.front();
  float best_sum = distance_sum(distances, best, members);
  for (std::size_t member : members) {
    const float sum = distance_sum(distances, member, members);
    if (sum < best_sum) {
      best = member;
      best_sum = sum;
    }
  }
  return best;
}

} // namespace

// values_ is sized from n_, which relies on n_ being declared first in the class.
DistanceMatrix::DistanceMatrix(std::span<const Candidate> candidates)
    : n_(candidates.size()), values_(n_ * n_, 0.0f) {
  // Only pairs above the diagonal are computed and then mirrored: four candidates take 6 distance
  // calls, not 16.
  for (std::size_t i = 0; i < n_; ++i)
    for (std::size_t j = i + 1; j < n_; ++j) {
      const float d = inference::cosine_distance(candidates[i].embedding, candidates[j].embedding);
      values_[i * n_ + j] = d;
      values_[j * n_ + i] = d;
    }
}

std::vector<Cluster> cluster_candidates(const DistanceMatrix& distances) {
  const std::size_t n = distances.size();
  // Working copy, shrunk by moving the last cluster into a merged one's place.
  std::vector<float> w(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      w[i * n + j] = distances(i, j);
  // The stride stays n while the number of clusters shrinks; only the top left part of the matrix
  // remains in use.
  auto at = [&](std::size_t i, std::size_t j) -> float& { return w[i * n + j]; };

  std::vector<Cluster> clusters(n);
  for (std::size_t k = 0; k < n; ++k)
    clusters[k] = {k};

  for (;;) {
    const std::size_t m = clusters.size();
    std::optional<std::pair<std::size_t, std::size_t>> closest;
    // Starting from the threshold with a strict comparison means a pair at exactly 0.4 stays
    // apart, and of equally close pairs the first one found wins.
    float closest_distance = kEnrolMergeDistance;
    for (std::size_t a = 0; a < m; ++a)
      for (std::size_t b = a + 1; b < m; ++b)
        if (at(a, b) < closest_distance) {
          closest = {a, b};
          closest_distance = at(a, b);
        }
    if (!closest) break;
    const auto [a, b] = *closest;

    const float size_a = static_cast<float>(clusters[a].size());
    const float size_b = static_cast<float>(clusters[b].size());
    for (std::size_t k = 0; k < m; ++k) {
      if (k == a || k == b) continue;
      // Weighting by size keeps this the mean over all member pairs. With two members in a at 0.3
      // from k and one in b at 0.6, the result is (0.6 * 1 + 0.3 * 2) / 3 = 0.4, where a plain
      // mean would give 0.45.
      const float merged = (at(b, k) * size_b + at(a, k) * size_a) / (size_a + size_b);
      at(a, k) = merged;
      at(k, a) = merged;
    }

    // Taken out first because the last cluster may be moved into this place.
    Cluster absorbed = std::move(clusters[b]);
    const std::size_t last = m - 1;
    if (b != last) {
      clusters[b] = std::move(clusters[last]);
      // Has to follow the averaging above, so that the moved row already holds the new distance to
      // a.
      for (std::size_t k = 0; k < m; ++k) {
        at(b, k) = at(last, k);
        at(k, b) = at(k, last);
      }
      // The loop copied the distance between b and last onto the diagonal.
      at(b, b) = 0.0f;
    }
    clusters.pop_back();

    // a is less than b, so neither the move nor the pop has touched this place.
    Cluster& into = clusters[a];
    into.insert(into.end(), absorbed.begin(), absorbed.end());
    // Keeps members ascending, which medoid() needs for its tie rule.
    std::sort(into.begin(), into.end());
  }
  return clusters;
}

Dominance dominant_cluster(std::span<const Cluster> clusters, const DistanceMatrix& distances,
                           std::span<const Candidate> candidates,
                           std::span<const OverflowCandidate> overflow, std::string_view source) {
  std::vector<double> durations(clusters.size(), 0.0);
  // Overflow time counts here even when no cluster is credited with it, so an unplaced voice
  // lowers every share: 20 clustered plus 20 unplaced gives 50%.
  double total = 0;
  for (std::size_t c = 0; c < clusters.size(); ++c)
    for (std::size_t member : clusters[c])
      durations[c] += candidates[member].duration;
  for (const Candidate& candidate : candidates)
    total += candidate.duration;
  for (const OverflowCandidate& extra : overflow)
    total += extra.duration;

  if (!overflow.empty() && !clusters.empty()) {
    std::vector<std::size_t> medoids;
    medoids.reserve(clusters.size());
    for (const Cluster& cluster : clusters)
      medoids.push_back(medoid(distances, cluster));
    for (const OverflowCandidate& extra : overflow) {
      // Index 0 is only a placeholder. If no distance beats infinity, the threshold test below
      // fails and nothing is credited. On a tie the earlier cluster wins.
      std::size_t nearest = 0;
      float nearest_distance = std::numeric_limits<float>::infinity();
      for (std::size_t c = 0; c < medoids.size(); ++c) {
        const float d =
            inference::cosine_distance(extra.embedding, candidates[medoids[c]].embedding);
        if (d < nearest_distance) {
          nearest = c;
          nearest_distance = d;
        }
      }
      if (nearest_distance < kEnrolMergeDistance) durations[nearest] += extra.duration;
    }
  }

  // Also keeps the division below from dividing by zero.
  if (clusters.empty() || !(total > 0)) return {};

  std::size_t top = 0;
  for (std::size_t c = 1; c < clusters.size(); ++c)
    if (durations[c] > durations[top]) top = c;
  const double share = durations[top] / total;
  // Exactly 60% passes. Two clusters tied for the top hold at most half each, so a tie ends in
  // this branch.
  if (share < kDominantShare) {
    log::info(kTarget,
              "auto-enrol: channel {} has no dominant voice — top cluster owns {:.0f}% of "
              "eligible duration across {} cluster(s) (need {:.0f}%); declining",
              source, share * 100, clusters.size(), kDominantShare * 100);
    return {Dominance::Kind::NoDominantVoice, {}};
  }
  const std::size_t n = candidates.size();
  const Cluster& members = clusters[top];
  // Silent when the cluster holds every candidate. Overflow candidates are not part of n, though
  // their time is in the share.
  if (members.size() != n)
    log::info(kTarget,
              "auto-enrol: channel {} — enrolling from dominant cluster ({} of {} segments, "
              "{:.0f}% of duration), ignoring {} outlier segment(s)",
              source, members.size(), n, share * 100, n - members.size());
  return {Dominance::Kind::Dominant, members};
}

float distance_sum(const DistanceMatrix& distances, std::size_t candidate,
                   std::span<const std::size_t> others) {
  // A NaN distance makes the whole sum NaN, unlike in distance_min.
  float sum = 0;
  for (std::size_t other : others)
    sum += distances(candidate, other);
  return sum;
}

float distance_min(const DistanceMatrix& distances, std::size_t candidate,
                   std::span<const std::size_t> others) {
  // Stays at this value when `others` is empty or holds only NaN distances. A candidate listed
  // among `others` yields 0 from the diagonal.
  float best = std::numeric_limits<float>::max();
  for (std::size_t other : others) {
    const float d = distances(candidate, other);
    if (!std::isnan(d) && d < best) best = d;
  }
  return best;
}

} // namespace vorma::app::speaker
