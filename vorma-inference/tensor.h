// Owned tensor values and the name -> tensor maps that a model takes as inputs
// and gives back as outputs.
//
//   auto inputs = input_map_of_3({"audio_input", Tensor::f32({1, 4160}, chunk)},
//                                {"hidden_state", Tensor::zeros_f32({1, 128})},
//                                {"cell_state", Tensor::zeros_f32({1, 128})});
//   auto p = take_output(outputs, "vad_output");  // std::nullopt when absent
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorma::inference {

enum class ElementType : std::uint8_t { F32, I32, I64 };

// "f32", "i32", "i64".
std::string_view element_type_name(ElementType type);

// A shape as text: "[1, 80, 300]".
std::string shape_text(std::span<const std::int64_t> shape);

// Element type, shape and flat values in row-major order. The factories do not
// check that the shape matches the value count; `run_model` does, so a bad
// tensor is an invalid-input error rather than a crash.
class Tensor {
public:
  Tensor() = default; // f32, shape [0], no values

  static Tensor f32(std::vector<std::int64_t> shape, std::vector<float> values);
  static Tensor i32(std::vector<std::int64_t> shape, std::vector<std::int32_t> values);
  static Tensor i64(std::vector<std::int64_t> shape, std::vector<std::int64_t> values);
  // A f32 tensor of zeros; a shape without dimensions holds one value.
  static Tensor zeros_f32(std::vector<std::int64_t> shape);

  ElementType type() const { return static_cast<ElementType>(values_.index()); }
  const std::vector<std::int64_t>& shape() const { return shape_; }
  std::size_t element_count() const;
  // The product of the shape's dimensions (1 for no dimensions, 0 when any is
  // zero or negative).
  static std::size_t shape_element_count(std::span<const std::int64_t> shape);

  // The values when the tensor has that element type, else empty.
  std::span<const float> f32_values() const;
  std::span<const std::int32_t> i32_values() const;
  std::span<const std::int64_t> i64_values() const;
  std::span<float> f32_values_mut();
  std::span<std::int32_t> i32_values_mut();
  std::span<std::int64_t> i64_values_mut();
  // Moves the values out of a f32 tensor (nothing for another type), leaving
  // it with shape [0]; large outputs such as a model's cache change hands
  // without a copy.
  std::vector<float> release_f32();

  // Raw access for the runtime binding.
  const void* data() const;
  void* data();

  bool operator==(const Tensor&) const = default;

private:
  using Values =
      std::variant<std::vector<float>, std::vector<std::int32_t>, std::vector<std::int64_t>>;
  Tensor(std::vector<std::int64_t> shape, Values values)
      : shape_(std::move(shape)), values_(std::move(values)) {}

  std::vector<std::int64_t> shape_{0};
  Values values_;
};

// A model's inputs or outputs by tensor name.
using NamedTensors = std::map<std::string, Tensor, std::less<>>;

// Puts `tensor` under `name`; returns the tensor it replaced, if any.
std::optional<Tensor> insert_input(NamedTensors& map, std::string name, Tensor tensor);

// Removes and returns the tensor under `name`, or nothing when it is absent.
std::optional<Tensor> take_output(NamedTensors& map, std::string_view name);

using NamedTensor = std::pair<std::string, Tensor>;
NamedTensors input_map_of_3(NamedTensor a, NamedTensor b, NamedTensor c);
NamedTensors input_map_of_4(NamedTensor a, NamedTensor b, NamedTensor c, NamedTensor d);

} // namespace vorma::inference
