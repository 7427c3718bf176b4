/*
 * Checks the cosine distance on ordinary, degenerate and overflowing vectors, and the blob codec
 * on truncated input and bit-exact round trips. Tables of named cases drive two of the tests, with
 * the name printed on failure.
 */
#include "vorma-inference/embedding.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorma::inference {
namespace {

TEST(CosineDistance, ZeroVectorIsFar) {
  const std::vector<float> a{1, 0}, b{0, 1}, zero{0, 0};
  EXPECT_FLOAT_EQ(cosine_distance(a, a), 0.0f);
  EXPECT_FLOAT_EQ(cosine_distance(a, b), 1.0f);
  EXPECT_FLOAT_EQ(cosine_distance(a, zero), 1.0f);
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(CosineDistance, EdgeCases) {
  struct Case {
    std::string name;
    std::vector<float> a, b;
    float expected;
  };
  const std::vector<Case> cases = {
      {"identical", {0.3f, -1.7f, 2.2f}, {0.3f, -1.7f, 2.2f}, 0.0f},
      {"same direction, other length", {1, 2}, {2, 4}, 0.0f},
      {"orthogonal", {1, 0}, {0, 1}, 1.0f},
      {"opposite", {1, 0}, {-1, 0}, 2.0f},
      {"different lengths", {1, 0}, {1, 0, 0}, 1.0f},
      {"empty first", {}, {1, 0}, 1.0f},
      {"empty second", {1, 0}, {}, 1.0f},
      {"both empty", {}, {}, 1.0f},
      {"zero first", {0, 0}, {1, 0}, 1.0f},
      {"zero second", {1, 0}, {0, 0}, 1.0f},
      {"not a number inside", {kNaN, 1}, {1, 1}, 1.0f},
      {"infinite sums", {kInf, 1}, {kInf, 1}, 1.0f},
      {"overflowing sums", {1e30f, 1e30f}, {1e30f, 1e30f}, 1.0f},
      // Integer parts and a norm of 16 make the quotient exact: 1 - 9/16.
      {"exact dyadic", {9, 13, 2, 1, 1}, {1, 0, 0, 0, 0}, 0.4375f},
  };
  for (const auto& c : cases) {
    // Compared exactly, so the expected values hold for this precision and order of operations. In
    // the dyadic case the dot product is 9 and the squares 81 + 169 + 4 + 1 + 1 sum to 256, whose
    // root is 16.
    EXPECT_EQ(cosine_distance(c.a, c.b), c.expected) << c.name;
  }
}

TEST(CosineDistance, RoundingNeverMakesItNegative) {
  // 1 - dot/denominator of a vector with itself lands just below 0 for many
  // inputs in single precision; the distance is clamped at 0.
  for (int i = 1; i < 200; ++i) {
    // Two components follow x and two are fixed, so every step changes the direction as well as
    // the length and the rounding falls differently.
    const float x = 0.1f * static_cast<float>(i);
    const std::vector<float> v{x, 0.3f, -0.7f * x, 1.9f};
    const float d = cosine_distance(v, v);
    EXPECT_GE(d, 0.0f) << i;
    // The upper bound keeps a fallback result of 1.0 from passing as a good distance.
    EXPECT_LT(d, 1e-6f) << i;
  }
}

TEST(EmbeddingBlob, Decoding) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> blob;
    std::vector<float> expected;
  };
  // In the third case 00 00 00 c0 reads as 0xc0000000, which is -2.0f. In the last, the two ff
  // bytes would show up as a third value if the length were rounded up.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"shorter than one float", {0x00, 0x00, 0x80}, {}},
      {"little endian", {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0xc0}, {1.0f, -2.0f}},
      {"10 bytes: trailing two ignored",
       {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x3f, 0xff, 0xff},
       {1.0f, 0.5f}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(embedding_from_blob(c.blob), c.expected) << c.name;
  }
}

TEST(EmbeddingBlob, RoundTripKeepsEveryBit) {
  const std::vector<float> values{0.0f,       -0.0f, 1.5f,
                                  -3.25e-20f, kInf,  std::numeric_limits<float>::denorm_min()};
  const auto blob = embedding_to_blob(values);
  // Must stop the test on failure, since the checks below read the first eight bytes through
  // iterators.
  ASSERT_EQ(blob.size(), values.size() * 4);
  EXPECT_EQ((std::vector<std::uint8_t>(blob.begin(), blob.begin() + 4)),
            (std::vector<std::uint8_t>{0, 0, 0, 0}));
  // -0.0f differs from 0.0f in the sign bit alone, which is the top bit of the last byte in
  // little-endian order.
  EXPECT_EQ((std::vector<std::uint8_t>(blob.begin() + 4, blob.begin() + 8)),
            (std::vector<std::uint8_t>{0, 0, 0, 0x80}));
  const auto back = embedding_from_blob(blob);
  ASSERT_EQ(back.size(), values.size());
  // Float comparison treats 0.0f and -0.0f as equal, so the vector comparison at the end would
  // miss a lost sign; the signs are compared on their own.
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(std::signbit(back[i]), std::signbit(values[i])) << i;
  EXPECT_EQ(back, values);
}

} // namespace
} // namespace vorma::inference
