/*
 * Reads a safetensors file held in memory: a little-endian header length, a JSON header, then the
 * tensors' raw bytes. `parse` checks each tensor's range and, for known dtypes, its length, then
 * records where it lies in the file. `tensor()` is therefore a plain lookup that returns a view
 * into the bytes the file object owns. The typed readers go through that view and copy the data
 * into values of their own.
 */
#include "vorma-inference/tts/safetensors.h"

#include <bit>
#include <cstring>
#include <optional>
#include <utility>

#include "vorma-core/json.h"
#include "vorma-core/strict_json.h"

namespace vorma::inference::tts {
namespace {

constexpr std::size_t kLengthBytes = 8;
// Far above any real header (a few kilobytes for hundreds of tensors), and
// low enough that a hostile length cannot make the reader parse a huge text.
constexpr std::uint64_t kMaxHeaderBytes = 100ull * 1024 * 1024;
constexpr std::string_view kMetadataKey = "__metadata__";

// Bytes per element of the dtypes the format defines; nothing for others,
// whose byte length the reader cannot judge.
std::optional<std::uint64_t> dtype_size(std::string_view dtype) {
  struct Size {
    std::string_view name;
    std::uint64_t bytes;
  };
  static constexpr Size kSizes[] = {
      {"BOOL", 1}, {"U8", 1},  {"I8", 1},  {"F8_E5M2", 1}, {"F8_E4M3", 1},
      {"I16", 2},  {"U16", 2}, {"F16", 2}, {"BF16", 2},    {"I32", 4},
      {"U32", 4},  {"F32", 4}, {"F64", 8}, {"I64", 8},     {"U64", 8},
  };
  for (const Size& size : kSizes)
    if (size.name == dtype) return size.bytes;
  return std::nullopt;
}

// Assembling by shifts makes the result independent of the host's byte order and of alignment:
// bytes 01 02 give 0x0201, or 513. `count` must not exceed 8, as a shift of 64 bits or more is
// undefined.
std::uint64_t read_le(const std::byte* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i)
    value |= static_cast<std::uint64_t>(std::to_integer<std::uint8_t>(bytes[i])) << (8 * i);
  return value;
}

// Accepts a non-negative integer whether the JSON value holds it as signed or unsigned; negative
// numbers and other kinds give nothing.
std::optional<std::uint64_t> unsigned_of(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

// One unusable item rejects the whole list. An empty array is valid and gives an empty list, which
// as a shape means a single element.
std::optional<std::vector<std::uint64_t>> unsigned_list(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::uint64_t> list;
  for (const Json& item : value) {
    const auto number = unsigned_of(item);
    if (!number) return std::nullopt;
    list.push_back(*number);
  }
  return list;
}

// The element count, or nothing when it does not fit in 64 bits.
std::optional<std::uint64_t> element_count(std::span<const std::uint64_t> shape) {
  std::uint64_t count = 1;
  for (const std::uint64_t axis : shape)
    if (__builtin_mul_overflow(count, axis, &count)) return std::nullopt;
  return count;
}

InferenceError wrong_dtype(std::string_view name, std::string_view dtype, std::string_view want) {
  return InferenceError::model_load("tensor " + std::string(name) + ": " + std::string(dtype) +
                                    ", want " + std::string(want));
}

// The tensor's shape and values, `bytes` little-endian bytes each, when its
// dtype is `want`.
template <class Tensor, class Bits>
InferenceResult<Tensor> read_tensor(const SafetensorsFile& file, std::string_view name,
                                    std::string_view want) {
  auto view = file.tensor(name);
  if (!view)
    return std::unexpected(
        InferenceError::model_load("tensor " + std::string(name) + ": " + view.error().message));
  // The dtype must match exactly, with no conversion: an F16 tensor asked for as F32 is an error.
  if (view->dtype != want) return std::unexpected(wrong_dtype(name, view->dtype, want));
  Tensor tensor;
  tensor.shape = view->shape;
  // Divides without remainder because `parse` has already matched the byte length to the shape for
  // F32 and I64: shape [2, 3] of F32 has 24 bytes, so 6 values.
  const std::size_t count = view->data.size() / sizeof(Bits);
  tensor.values.resize(count);
  // Goes element by element through `read_le` because a tensor may start at an offset that is not
  // aligned for its type.
  for (std::size_t i = 0; i < count; ++i) {
    const auto bits =
        static_cast<Bits>(read_le(view->data.data() + i * sizeof(Bits), sizeof(Bits)));
    // Reinterprets the bit pattern instead of converting the number: 0x3F800000 becomes 1.0f, not
    // 1065353216.0f.
    tensor.values[i] = std::bit_cast<typename decltype(tensor.values)::value_type>(bits);
  }
  return tensor;
}

} // namespace

Result<SafetensorsFile> SafetensorsFile::parse(std::string bytes) {
  if (bytes.size() < kLengthBytes)
    return fail("safetensors file of {} bytes is too short for its header length", bytes.size());
  const std::uint64_t header_bytes =
      read_le(reinterpret_cast<const std::byte*>(bytes.data()), kLengthBytes);
  if (header_bytes > kMaxHeaderBytes)
    return fail("safetensors header of {} bytes is over the limit of {} bytes", header_bytes,
                kMaxHeaderBytes);
  // The first check guarantees that this subtraction cannot wrap. A file of 100 bytes has room for
  // a header of at most 92.
  if (header_bytes > bytes.size() - kLengthBytes)
    return fail("safetensors header of {} bytes is longer than the {} bytes after its length",
                header_bytes, bytes.size() - kLengthBytes);

  // A view into `bytes`, so the string has to stay where it is until the header has been parsed.
  const std::string_view header_text(bytes.data() + kLengthBytes, header_bytes);
  auto header = vorma::parse_strict_json(header_text);
  if (!header) return fail("safetensors header: {}", header.error().message);
  if (!header->is_object()) return fail("safetensors header is not a JSON object");

  SafetensorsFile file;
  const std::size_t data_start = kLengthBytes + header_bytes;
  // The header's offsets count from the end of the header, so ranges are checked against this size
  // and not the file's.
  const std::uint64_t data_bytes = bytes.size() - data_start;
  for (const auto& [name, entry] : header->items()) {
    // The format's free-text metadata, not a tensor.
    if (name == kMetadataKey) continue;
    const auto bad_entry = [&name](std::string_view why) {
      return fail("tensor `{}`: {}", name, why);
    };
    if (!entry.is_object()) return bad_entry("header entry is not an object");
    const auto dtype = entry.find("dtype");
    const auto shape = entry.find("shape");
    const auto offsets = entry.find("data_offsets");
    if (dtype == entry.end() || !dtype->is_string()) return bad_entry("dtype is not a text");
    // A missing shape and a malformed one both leave this empty and share one message; the offsets
    // below work the same way.
    std::optional<std::vector<std::uint64_t>> dims;
    if (shape != entry.end()) dims = unsigned_list(*shape);
    if (!dims) return bad_entry("shape is not a list of sizes");
    std::optional<std::vector<std::uint64_t>> range;
    if (offsets != entry.end()) range = unsigned_list(*offsets);
    if (!range || range->size() != 2) return bad_entry("data_offsets is not a pair of offsets");

    const auto [begin, end] = std::pair((*range)[0], (*range)[1]);
    // With `begin` no greater than `end`, the later `end - begin` cannot wrap. Equal offsets are
    // allowed, which an empty tensor needs, and `end` may equal the data size because the range is
    // half-open.
    if (begin > end || end > data_bytes)
      return fail("tensor `{}`: bytes {} to {} leave the {} bytes of data", name, begin, end,
                  data_bytes);
    const auto count = element_count(*dims);
    if (!count)
      return fail("tensor `{}`: shape {} holds too many elements", name, dims_text(*dims));
    const std::string& dtype_text = dtype->get_ref<const std::string&>();
    // A dtype without a known size skips the length check and is still recorded, so its bytes stay
    // reachable through `tensor()`.
    if (const auto size = dtype_size(dtype_text)) {
      std::uint64_t want = 0;
      // The element count can fit in 64 bits while the byte count does not: 2^62 elements of 8
      // bytes are 2^65 bytes.
      if (__builtin_mul_overflow(*count, *size, &want) || want != end - begin)
        return fail("tensor `{}`: {} bytes for shape {} of {}", name, end - begin, dims_text(*dims),
                    dtype_text);
    }
    // Stored as positions in the whole file: with a header of 100 bytes, offset 16 becomes 8 + 100
    // + 16 = 124.
    file.entries_.emplace(
        name, Entry{dtype_text, std::move(*dims), data_start + begin, data_start + end});
  }
  // Moved only after the loop, which still needs `data_start` and `data_bytes` from the old
  // string's size. Entries hold offsets, not pointers, so they remain valid whether or not the
  // move relocates the characters.
  file.bytes_ = std::move(bytes);
  return file;
}

Result<SafetensorView> SafetensorsFile::tensor(std::string_view name) const {
  const auto entry = entries_.find(name);
  if (entry == entries_.end()) return fail("no tensor named `{}`", name);
  const auto* data = reinterpret_cast<const std::byte*>(bytes_.data());
  // The offsets were checked in `parse`, so no range test is repeated. The span points into
  // `bytes_` and must not outlive this file object.
  return SafetensorView{entry->second.dtype, entry->second.shape,
                        std::span(data + entry->second.begin, data + entry->second.end)};
}

// The second template argument is an unsigned integer as wide as the value type, which the bit
// cast in `read_tensor` requires.
InferenceResult<TensorF32> read_tensor_f32(const SafetensorsFile& file, std::string_view name) {
  return read_tensor<TensorF32, std::uint32_t>(file, name, "F32");
}

InferenceResult<TensorI64> read_tensor_i64(const SafetensorsFile& file, std::string_view name) {
  return read_tensor<TensorI64, std::uint64_t>(file, name, "I64");
}

// Writes {2, 3} as "[2, 3]" and an empty shape as "[]".
std::string dims_text(std::span<const std::uint64_t> shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i != 0) text += ", ";
    text += std::to_string(shape[i]);
  }
  return text + "]";
}

} // namespace vorma::inference::tts
