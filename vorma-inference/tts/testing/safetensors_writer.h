// Writes safetensors files for tests: well-formed ones from a list of tensors,
// and deliberately broken ones (a header length past the file, a tensor whose
// byte range leaves the data, any header text at all).
//
//   using namespace vorma::inference::tts::testing;
//   write_safetensors(dir / "constants.safetensors",
//                     {f32_tensor("text_emb", {4, 2}, {0, 1, 2, 3, 4, 5, 6, 7}),
//                      f16_tensor("bos_emb", {2}, {0.5f, 1.0f})});
//   std::string broken = with_header_length(safetensors_bytes({...}), 1 << 20);
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorma-core/json.h"

namespace vorma::inference::tts::testing {

// One tensor as it goes into the file.
struct SafetensorEntry {
  std::string name;
  // As the format spells it: "F32", "I64", ...; any text, so that tests can
  // write dtypes the reader does not know.
  std::string dtype;
  std::vector<std::uint64_t> shape;
  // The tensor's bytes, little-endian.
  std::string data;
  // Written instead of the offsets the writer works out; the data is still
  // appended in entry order. Lets a test point a tensor past the data.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> data_offsets;
};

namespace internal {

template <class Bits> void append_le(std::string& out, Bits bits) {
  for (std::size_t i = 0; i < sizeof(Bits); ++i)
    out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

template <class Bits, class Value> std::string le_bytes(const std::vector<Value>& values) {
  static_assert(sizeof(Bits) == sizeof(Value));
  std::string out;
  out.reserve(values.size() * sizeof(Bits));
  for (const Value value : values) {
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    append_le(out, bits);
  }
  return out;
}

// IEEE half precision, rounded toward zero; enough for test data (normal
// values, zero, infinities; small values flush to zero).
inline std::uint16_t half_bits(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
  const std::uint32_t mantissa = bits & 0x7FFFFF;
  if (exponent <= 0) return sign;
  if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7C00);
  return static_cast<std::uint16_t>(sign | (exponent << 10) | (mantissa >> 13));
}

} // namespace internal

inline SafetensorEntry f32_tensor(std::string name, std::vector<std::uint64_t> shape,
                                  const std::vector<float>& values) {
  return {std::move(name), "F32", std::move(shape), internal::le_bytes<std::uint32_t>(values),
          std::nullopt};
}

inline SafetensorEntry i64_tensor(std::string name, std::vector<std::uint64_t> shape,
                                  const std::vector<std::int64_t>& values) {
  return {std::move(name), "I64", std::move(shape), internal::le_bytes<std::uint64_t>(values),
          std::nullopt};
}

inline SafetensorEntry i32_tensor(std::string name, std::vector<std::uint64_t> shape,
                                  const std::vector<std::int32_t>& values) {
  return {std::move(name), "I32", std::move(shape), internal::le_bytes<std::uint32_t>(values),
          std::nullopt};
}

inline SafetensorEntry f16_tensor(std::string name, std::vector<std::uint64_t> shape,
                                  const std::vector<float>& values) {
  std::string data;
  for (const float value : values)
    internal::append_le(data, internal::half_bits(value));
  return {std::move(name), "F16", std::move(shape), std::move(data), std::nullopt};
}

// A file from a header text and the data after it. The declared header length
// is the text's length unless `declared_header_length` says otherwise.
inline std::string safetensors_raw(std::string_view header, std::string_view data,
                                   std::optional<std::uint64_t> declared_header_length = {}) {
  std::string out;
  internal::append_le(out, declared_header_length.value_or(header.size()));
  out += header;
  out += data;
  return out;
}

// A well-formed file (unless an entry's data_offsets or data say otherwise):
// the entries in order, their data back to back, and a "__metadata__" entry
// when `metadata` is not empty. The header is padded with spaces to a multiple
// of 8 bytes, as the format's own writer does.
inline std::string safetensors_bytes(const std::vector<SafetensorEntry>& entries,
                                     const std::map<std::string, std::string>& metadata = {}) {
  OrderedJson header = OrderedJson::object();
  if (!metadata.empty()) header["__metadata__"] = metadata;
  std::string data;
  for (const SafetensorEntry& entry : entries) {
    const std::uint64_t begin = data.size();
    data += entry.data;
    const auto offsets = entry.data_offsets.value_or(std::pair{begin, std::uint64_t{data.size()}});
    header[entry.name] = {{"dtype", entry.dtype},
                          {"shape", entry.shape},
                          {"data_offsets", {offsets.first, offsets.second}}};
  }
  std::string text = header.dump();
  text.append((8 - text.size() % 8) % 8, ' ');
  return safetensors_raw(text, data);
}

// The same bytes with another header length in the first eight bytes.
inline std::string with_header_length(std::string bytes, std::uint64_t length) {
  std::string prefix;
  internal::append_le(prefix, length);
  bytes.replace(0, prefix.size(), prefix);
  return bytes;
}

// Writes the bytes to `path`, making its folder first.
inline void write_safetensors_bytes(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void write_safetensors(const std::filesystem::path& path,
                              const std::vector<SafetensorEntry>& entries,
                              const std::map<std::string, std::string>& metadata = {}) {
  write_safetensors_bytes(path, safetensors_bytes(entries, metadata));
}

} // namespace vorma::inference::tts::testing
