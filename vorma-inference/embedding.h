// Voice embeddings as the library stores and compares them: a BLOB of
// little-endian 32-bit floats without a header, compared by cosine distance
// (0 same direction, 1 unrelated, up to 2 opposite).
//
//   std::vector<float> e = embedding_from_blob(row_blob);
//   if (cosine_distance(e, reference) < 0.40f) ...
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vorma::inference {

// floor(size / 4) floats; 1 to 3 trailing bytes are ignored.
std::vector<float> embedding_from_blob(std::span<const std::uint8_t> blob);

// The blob form of an embedding (little-endian floats).
std::vector<std::uint8_t> embedding_to_blob(std::span<const float> embedding);

// 1 - cos(a, b), at least 0, accumulated in single precision in index order.
// An empty a, vectors of different lengths, a zero vector or a result that
// is not a number give 1.0.
float cosine_distance(std::span<const float> a, std::span<const float> b);

} // namespace vorma::inference
