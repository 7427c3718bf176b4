// Voice banks with chosen distances for the matcher's tests: a probe and
// references whose cosine distance to it is picked by the test, either
// approximately (2-D unit vectors at an angle) or exactly (integer vectors of
// norm 16, so every distance is a multiple of 1/16 with no rounding).
//
//   auto bank = exact_distances({7, 11}); // distances 7/16 and 11/16
//   fill(matcher, {cached("a", "Ann", {bank.references[0]}), ...});
//   match_segment(matcher, bank.probe, MatchMode::Normal);
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/speaker/matcher.h"

namespace vorma::app::speaker::testing::core {

// The probe every `at_distance` reference is measured against.
inline std::vector<float> probe() { return {1.0f, 0.0f}; }

// A unit vector whose cosine distance to `probe()` is `distance` (0..2), to
// within single-precision rounding.
inline std::vector<float> at_distance(double distance) {
  const double angle = std::acos(1.0 - distance);
  return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

struct ExactBank {
  std::vector<float> probe;
  std::vector<std::vector<float>> references; // one per requested distance
};

// References at exactly k/16 from the probe, one per k (the cosines' squares
// must fit in 256): the probe has the integer cosines 16 - k in its first
// components and integer padding that brings its norm to exactly 16; each
// reference is a unit axis.
inline ExactBank exact_distances(const std::vector<int>& sixteenths) {
  ExactBank bank;
  int left = 256;
  for (int k : sixteenths) {
    bank.probe.push_back(static_cast<float>(16 - k));
    left -= (16 - k) * (16 - k);
  }
  for (int root = 15; left > 0;) {
    if (root * root > left) {
      --root;
      continue;
    }
    bank.probe.push_back(static_cast<float>(root));
    left -= root * root;
  }
  for (std::size_t i = 0; i < sixteenths.size(); ++i) {
    std::vector<float> axis(bank.probe.size(), 0.0f);
    axis[i] = 1.0f;
    bank.references.push_back(std::move(axis));
  }
  return bank;
}

// An entry with the references in slots 0, 1, 2, ...
inline CachedSpeaker cached(std::string id, std::optional<std::string> label,
                            std::vector<std::vector<float>> references) {
  CachedSpeaker entry{std::move(id), {}, std::move(label)};
  for (std::size_t i = 0; i < references.size(); ++i)
    entry.references.push_back(
        CachedReference{static_cast<std::int32_t>(i), std::move(references[i])});
  return entry;
}

inline void fill(SpeakerMatcher& matcher, std::vector<CachedSpeaker> entries) {
  *matcher.lock() = std::move(entries);
}

} // namespace vorma::app::speaker::testing::core
