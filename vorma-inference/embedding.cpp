/*
 * Converts voice embeddings between float vectors and little-endian bytes, and measures the angle
 * between two of them. The two converters mirror each other and move bit patterns rather than
 * numbers; because they build the bytes with shifts, the blob does not depend on the host's byte
 * order. The distance function answers 1.0 for input it cannot compare, so it has no separate
 * error result.
 */
#include "vorma-inference/embedding.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace vorma::inference {

std::vector<float> embedding_from_blob(std::span<const std::uint8_t> blob) {
  std::vector<float> values(blob.size() / 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint32_t bits = 0;
    // Bytes are taken from the highest down, so 00 00 80 3f becomes 0x3f800000, which is 1.0f.
    for (int b = 3; b >= 0; --b)
      bits = (bits << 8) | blob[i * 4 + static_cast<std::size_t>(b)];
    values[i] = std::bit_cast<float>(bits);
  }
  return values;
}

std::vector<std::uint8_t> embedding_to_blob(std::span<const float> embedding) {
  std::vector<std::uint8_t> blob;
  blob.reserve(embedding.size() * 4);
  for (float value : embedding) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int b = 0; b < 4; ++b)
      blob.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
  }
  return blob;
}

float cosine_distance(std::span<const float> a, std::span<const float> b) {
  if (a.empty() || a.size() != b.size()) return 1.0f;
  float dot = 0.0f;
  float na = 0.0f;
  float nb = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  // Taking the two roots before multiplying keeps the product na * nb from overflowing or
  // vanishing when both vectors are large or small.
  const float denominator = std::sqrt(nb) * std::sqrt(na);
  if (denominator == 0.0f || std::isnan(denominator) || std::isnan(dot)) return 1.0f;
  const float distance = 1.0f - dot / denominator;
  // Overflowing sums (infinity over infinity) must not pass for a perfect match.
  if (std::isnan(distance)) return 1.0f;
  return distance > 0.0f ? distance : 0.0f;
}

} // namespace vorma::inference
