// Reader of the safetensors tensor-file format: an 8-byte little-endian header
// length, a JSON header naming each tensor's dtype, shape and byte range, then
// the raw data. The pack's constants and voices come in this form.
//
//   auto file = SafetensorsFile::parse(std::move(bytes));
//   auto emb = read_tensor_f32(*file, "text_emb");  // shape and floats, or "tensor text_emb: ..."
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-inference/inference_error.h"

namespace vorma::inference::tts {

// One tensor of a parsed file; `data` points into the file's bytes.
struct SafetensorView {
  // As the format spells it: "F32", "I64", "F16", ...
  std::string_view dtype;
  std::vector<std::uint64_t> shape;
  std::span<const std::byte> data;
};

class SafetensorsFile {
public:
  // Takes the whole file. Refuses a header longer than the file or than
  // 100 MiB, a header that is not a JSON object of tensor entries, a tensor
  // whose byte range leaves the data, and one whose byte length is not its
  // dtype's size times its element count (for the dtypes the format defines).
  static Result<SafetensorsFile> parse(std::string bytes);

  // The tensor, or the reason it cannot be had ("no tensor named `cache`").
  Result<SafetensorView> tensor(std::string_view name) const;

private:
  struct Entry {
    std::string dtype;
    std::vector<std::uint64_t> shape;
    std::size_t begin = 0; // offsets into bytes_
    std::size_t end = 0;
  };
  std::string bytes_;
  std::map<std::string, Entry, std::less<>> entries_;
};

struct TensorF32 {
  std::vector<std::uint64_t> shape;
  std::vector<float> values;
};

struct TensorI64 {
  std::vector<std::uint64_t> shape;
  std::vector<std::int64_t> values;
};

// The tensor's shape and values. ModelLoad "tensor {}: {}" (name, the reader's
// reason) when absent, "tensor {}: {}, want F32" (name, dtype) for another dtype.
InferenceResult<TensorF32> read_tensor_f32(const SafetensorsFile& file, std::string_view name);
// The same for I64 ("tensor {}: {}, want I64").
InferenceResult<TensorI64> read_tensor_i64(const SafetensorsFile& file, std::string_view name);

// "[6, 2, 1, 999, 16, 64]".
std::string dims_text(std::span<const std::uint64_t> shape);

} // namespace vorma::inference::tts
