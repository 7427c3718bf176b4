/*
 * Exercises the map helpers and the typed access of Tensor with small literal tensors, so no model
 * or file is needed.
 */
#include "vorma-inference/tensor.h"

#include <gtest/gtest.h>

namespace vorma::inference {
namespace {

TEST(NamedTensors, InsertReturnsTheReplacedTensorAndTakeRemovesIt) {
  NamedTensors map;
  EXPECT_FALSE(insert_input(map, "x", Tensor::f32({1}, {1.0f})).has_value());
  // The same key with another element type shows that the whole tensor is swapped, type and shape
  // included.
  auto replaced = insert_input(map, "x", Tensor::i64({2}, {7, 8}));
  ASSERT_TRUE(replaced.has_value());
  // Equality covers the shape, the active type and the values, so this confirms the first tensor
  // came back unchanged.
  EXPECT_EQ(*replaced, Tensor::f32({1}, {1.0f}));

  auto taken = take_output(map, "x");
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->type(), ElementType::I64);
  EXPECT_EQ(taken->i64_values()[1], 8);
  EXPECT_TRUE(map.empty());
  EXPECT_FALSE(take_output(map, "x").has_value());
}

TEST(NamedTensors, InputMapsHoldEveryPairByName) {
  auto map = input_map_of_4({"a", Tensor::f32({1}, {1})}, {"b", Tensor::i32({1}, {2})},
                            {"c", Tensor::i64({1}, {3})}, {"d", Tensor::zeros_f32({2, 3})});
  ASSERT_EQ(map.size(), 4u);
  EXPECT_EQ(map.at("b").i32_values()[0], 2);
  EXPECT_EQ(map.at("d").element_count(), 6u);
  // Each `{}` is a default tensor without values; such an entry still counts in the map.
  EXPECT_EQ(input_map_of_3({"a", {}}, {"b", {}}, {"c", {}}).size(), 3u);
}

TEST(Tensor, ValuesOfAnotherTypeAreEmptyAndShapesPrint) {
  auto t = Tensor::i32({2, 2}, {1, 2, 3, 4});
  EXPECT_TRUE(t.f32_values().empty());
  EXPECT_EQ(t.i32_values().size(), 4u);
  EXPECT_EQ(shape_text(t.shape()), "[2, 2]");
  // No dimensions leave the product at its starting value of 1.
  EXPECT_EQ(Tensor::zeros_f32({}).element_count(), 1u); // a scalar
}

TEST(Tensor, ReleasingF32ValuesEmptiesTheTensorAndLeavesOtherTypesAlone) {
  auto f = Tensor::f32({1, 3}, {1.0f, 2.0f, 3.0f});
  EXPECT_EQ(f.release_f32(), (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(f.element_count(), 0u);
  EXPECT_EQ(f.shape(), (std::vector<std::int64_t>{0}));

  auto i = Tensor::i64({2}, {4, 5});
  // The wrong-type call returns before it touches shape or values, so both integers must still be
  // there.
  EXPECT_TRUE(i.release_f32().empty());
  EXPECT_EQ(i.i64_values().size(), 2u);
}

} // namespace
} // namespace vorma::inference
