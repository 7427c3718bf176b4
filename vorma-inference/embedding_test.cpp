#include "vorma-inference/embedding.h"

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

} // namespace
} // namespace vorma::inference
