/*
 * Builds typed tensors around one variant of three vectors, reads them back by element type, and
 * moves them in and out of maps keyed by name. The variant's active index doubles as the element
 * type, so the factories, the accessors and `type()` all depend on the same order: float, 32-bit,
 * 64-bit integers. Shape and values are stored side by side and are not compared here.
 */
#include "vorma-inference/tensor.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vorma::inference {

std::string_view element_type_name(ElementType type) {
  switch (type) {
  case ElementType::F32: return "f32";
  case ElementType::I32: return "i32";
  case ElementType::I64: return "i64";
  }
  // Reached only by a value outside the three enumerators, which an enum class can still hold
  // after a cast.
  return "?";
}

std::string shape_text(std::span<const std::int64_t> shape) {
  return fmt::format("[{}]", fmt::join(shape, ", "));
}

Tensor Tensor::f32(std::vector<std::int64_t> shape, std::vector<float> values) {
  // The index picks the alternative and must equal the enumerator's value, because `type()` casts
  // `index()` straight back to ElementType.
  return Tensor(std::move(shape), Values(std::in_place_index<0>, std::move(values)));
}
Tensor Tensor::i32(std::vector<std::int64_t> shape, std::vector<std::int32_t> values) {
  return Tensor(std::move(shape), Values(std::in_place_index<1>, std::move(values)));
}
Tensor Tensor::i64(std::vector<std::int64_t> shape, std::vector<std::int64_t> values) {
  return Tensor(std::move(shape), Values(std::in_place_index<2>, std::move(values)));
}
Tensor Tensor::zeros_f32(std::vector<std::int64_t> shape) {
  // Counted before the next line moves `shape` away: {1, 128} gives 128 zeros, {} gives one, {2,
  // 0} none.
  std::vector<float> zeros(shape_element_count(shape), 0.0f);
  return f32(std::move(shape), std::move(zeros));
}

std::size_t Tensor::shape_element_count(std::span<const std::int64_t> shape) {
  std::size_t count = 1;
  for (auto d : shape) {
    // Cast to size_t, a negative dimension would become a huge factor, so {2, -1, 3} ends here
    // with 0.
    if (d <= 0) return 0;
    count *= static_cast<std::size_t>(d);
  }
  return count;
}

std::size_t Tensor::element_count() const {
  return std::visit([](const auto& v) { return v.size(); }, values_);
}

std::span<const float> Tensor::f32_values() const {
  // `get_if` yields null when another type is active. The span borrows the tensor's own buffer and
  // must not outlive it.
  if (auto* v = std::get_if<0>(&values_)) return *v;
  return {};
}
std::span<const std::int32_t> Tensor::i32_values() const {
  if (auto* v = std::get_if<1>(&values_)) return *v;
  return {};
}
std::span<const std::int64_t> Tensor::i64_values() const {
  if (auto* v = std::get_if<2>(&values_)) return *v;
  return {};
}
std::span<float> Tensor::f32_values_mut() {
  if (auto* v = std::get_if<0>(&values_)) return *v;
  return {};
}
std::span<std::int32_t> Tensor::i32_values_mut() {
  if (auto* v = std::get_if<1>(&values_)) return *v;
  return {};
}
std::span<std::int64_t> Tensor::i64_values_mut() {
  if (auto* v = std::get_if<2>(&values_)) return *v;
  return {};
}

std::vector<float> Tensor::release_f32() {
  auto* v = std::get_if<0>(&values_);
  if (!v) return {};
  std::vector<float> values = std::move(*v);
  // A moved-from vector has unspecified content; clearing it makes the values agree with the shape
  // [0] set next.
  v->clear();
  shape_ = {0};
  return values;
}

const void* Tensor::data() const {
  // The explicit return type gives the three instantiations one common type, which `std::visit`
  // requires.
  return std::visit([](const auto& v) -> const void* { return v.data(); }, values_);
}
void* Tensor::data() {
  return std::visit([](auto& v) -> void* { return v.data(); }, values_);
}

std::optional<Tensor> insert_input(NamedTensors& map, std::string name, Tensor tensor) {
  auto [it, inserted] = map.try_emplace(std::move(name), std::move(tensor));
  if (inserted) return std::nullopt;
  // try_emplace left `tensor` untouched when the key existed.
  std::optional<Tensor> previous = std::move(it->second);
  it->second = std::move(tensor);
  return previous;
}

std::optional<Tensor> take_output(NamedTensors& map, std::string_view name) {
  auto it = map.find(name);
  if (it == map.end()) return std::nullopt;
  // Moved out before the erase, which destroys the node and invalidates `it`.
  std::optional<Tensor> taken = std::move(it->second);
  map.erase(it);
  return taken;
}

NamedTensors input_map_of_3(NamedTensor a, NamedTensor b, NamedTensor c) {
  NamedTensors map;
  // The returned tensor is dropped, so with a repeated name the later pair wins and the map ends
  // up smaller.
  insert_input(map, std::move(a.first), std::move(a.second));
  insert_input(map, std::move(b.first), std::move(b.second));
  insert_input(map, std::move(c.first), std::move(c.second));
  return map;
}

NamedTensors input_map_of_4(NamedTensor a, NamedTensor b, NamedTensor c, NamedTensor d) {
  NamedTensors map = input_map_of_3(std::move(a), std::move(b), std::move(c));
  insert_input(map, std::move(d.first), std::move(d.second));
  return map;
}

} // namespace vorma::inference
