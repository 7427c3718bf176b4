// Synthetic voices for the speaker benchmarks: random unit centres, one per
// speaker, and lines whose embeddings scatter around their speaker's centre.
//
//   auto centres = voice_centres(rng, 10, 192);
//   auto line = voice_near(centres[3], rng, 0.35f);
#pragma once

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace vorma::bench {

inline std::vector<float> unit(std::vector<float> v) {
  double norm = 0;
  for (float x : v)
    norm += double(x) * x;
  for (float& x : v)
    x = static_cast<float>(x / std::sqrt(norm));
  return v;
}

inline std::vector<std::vector<float>> voice_centres(std::mt19937& rng, int count, int dims) {
  std::normal_distribution<float> axis(0, 1);
  std::vector<std::vector<float>> centres;
  for (int k = 0; k < count; ++k) {
    std::vector<float> c(dims);
    for (float& x : c)
      x = axis(rng);
    centres.push_back(unit(std::move(c)));
  }
  return centres;
}

// `spread` is the noise's length relative to the unit centre.
inline std::vector<float> voice_near(const std::vector<float>& centre, std::mt19937& rng,
                                     float spread) {
  std::normal_distribution<float> noise(0, spread / std::sqrt(float(centre.size())));
  std::vector<float> v = centre;
  for (float& x : v)
    x += noise(rng);
  return unit(std::move(v));
}

} // namespace vorma::bench
