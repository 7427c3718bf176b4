// Fixed-size byte values of the sync formats and the big-endian integer
// writes and reads their layouts use.
//
//   Bytes out;
//   put_u64_be(out, epoch);
//   std::uint64_t back = read_u64_be(ByteView(out).subspan(0, 8));
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vorma::sync {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using Key32 = std::array<std::uint8_t, 32>;
using Digest32 = std::array<std::uint8_t, 32>;
using Signature64 = std::array<std::uint8_t, 64>;
using GroupId = std::array<std::uint8_t, 16>;

inline void put_bytes(Bytes& out, ByteView bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void put_u64_be(Bytes& out, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// `bytes` holds at least 8 bytes; the first 8 are read.
inline std::uint64_t read_u64_be(ByteView bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i)
    value = (value << 8) | bytes[i];
  return value;
}

// The first N bytes of `bytes`, which holds at least N.
template <std::size_t N> std::array<std::uint8_t, N> take_array(ByteView bytes) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i)
    out[i] = bytes[i];
  return out;
}

} // namespace vorma::sync
