// The voices among a participant's enrolment candidates: average-linkage
// clusters of their embeddings, and the one cluster that owns at least 60 %
// of the participant's eligible speech time, if any.
//
//   DistanceMatrix d(screened.candidates);
//   auto clusters = cluster_candidates(d);
//   Dominance top = dominant_cluster(clusters, d, screened.candidates, screened.overflow, source);
//   if (top.kind == Dominance::Kind::Dominant) pick_from(top.members);
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/speaker/voice_refs/candidate_screen.h"

namespace vorma::app::speaker {

// Candidates closer than this join one cluster; an overflow candidate this
// close to a cluster's medoid adds its time to that cluster.
inline constexpr float kEnrolMergeDistance = 0.4f;
inline constexpr double kDominantShare = 0.6;

// The candidates' pairwise cosine distances, computed once (diagonal 0).
class DistanceMatrix {
public:
  explicit DistanceMatrix(std::span<const Candidate> candidates);
  // Given distances, row-major n x n (symmetric, zero diagonal).
  DistanceMatrix(std::size_t n, std::vector<float> values) : n_(n), values_(std::move(values)) {}
  std::size_t size() const { return n_; }
  float operator()(std::size_t i, std::size_t j) const { return values_[i * n_ + j]; }

private:
  std::size_t n_ = 0;
  std::vector<float> values_;
};

// Candidate indices in ascending order.
using Cluster = std::vector<std::size_t>;

// Merges the closest pair of clusters (average linkage) while one is closer
// than 0.4. The positions of the clusters in the list break later ties.
std::vector<Cluster> cluster_candidates(const DistanceMatrix& distances);

struct Dominance {
  enum class Kind { None, NoDominantVoice, Dominant };
  Kind kind = Kind::None;
  Cluster members; // the dominant cluster, ascending
};

// None when there is no cluster or no speech time; NoDominantVoice (logged)
// when the largest cluster's share is below 60 %; else its members. Overflow
// candidates add their time to the total, and to the cluster whose medoid is
// nearest when closer than 0.4. `source` is printed in the log lines.
Dominance dominant_cluster(std::span<const Cluster> clusters, const DistanceMatrix& distances,
                           std::span<const Candidate> candidates,
                           std::span<const OverflowCandidate> overflow, std::string_view source);

// The sum of the distances from `candidate` to each of `others`.
float distance_sum(const DistanceMatrix& distances, std::size_t candidate,
                   std::span<const std::size_t> others);

// The smallest distance from `candidate` to one of `others`, NaN skipped; the
// largest finite float when there is none.
float distance_min(const DistanceMatrix& distances, std::size_t candidate,
                   std::span<const std::size_t> others);

} // namespace vorma::app::speaker
