// Keys and values shared by the tests, with answers computed by an
// independent implementation (Python's hashlib, hmac and cryptography).
#pragma once

#include <string_view>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/device.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/signature.h"

namespace vorma::sync::testing {

inline Bytes hex_bytes(std::string_view text) { return parse_hex(text).value(); }

template <std::size_t N> std::array<std::uint8_t, N> hex_array(std::string_view text) {
  return parse_hex_array<N>(text).value();
}

inline Key32 seed_a() {
  Key32 seed{};
  for (std::size_t i = 0; i < seed.size(); ++i)
    seed[i] = static_cast<std::uint8_t>(i);
  return seed;
}
inline Key32 seed_b() {
  Key32 seed;
  seed.fill(9);
  return seed;
}

inline constexpr std::string_view kPublicA =
    "03a107bff3ce10be1d70dd18e74bc09967e4d6309ba50d5f1ddc8664125531b8";
inline constexpr std::string_view kX25519A =
    "358072d6365880d1aeea329adf9121383851ed21a28e3b75e965d0d2cd166254";
inline constexpr std::string_view kPublicB =
    "fd1724385aa0c75b64fb78cd602fa1d991fdebf76b13c58ed702eac835e9f618";
inline constexpr std::string_view kDesktopIdA = "401cc2f2c08bfb2aa187713e6c4a434a";
inline constexpr std::string_view kPhoneIdB = "e7687a129a6ce601def75a647c081a60";

// Encodings that are points of small order, and one that is no point at all.
inline constexpr std::string_view kIdentityPoint =
    "0100000000000000000000000000000000000000000000000000000000000000";
inline constexpr std::string_view kOrderEightPoint =
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a";
inline constexpr std::string_view kOrderTwoPoint =
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";
inline constexpr std::string_view kNotAPoint =
    "0200000000000000000000000000000000000000000000000000000000000000";
// A point of large order outside the prime-order subgroup: A's key plus a
// point of order eight. Keys are checked for small order only.
inline constexpr std::string_view kMixedOrderPoint =
    "b502ff3d92e31d8190b4aa4ea0414005167fad089c4de9dac8a2fc850fed4f58";
// X25519 keys of low order.
inline constexpr std::string_view kX25519Zero =
    "0000000000000000000000000000000000000000000000000000000000000000";
inline constexpr std::string_view kX25519OrderEight =
    "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800";

inline Ed25519KeyPair keys_a() { return ed25519_key_pair_from_seed(seed_a()); }
inline Ed25519KeyPair keys_b() { return ed25519_key_pair_from_seed(seed_b()); }

inline DeviceRecord desktop_a() {
  return device_from_keys(hex_array<32>(kPublicA), hex_array<32>(kX25519A), DeviceRole::Desktop)
      .value();
}
inline DeviceRecord phone_b() {
  return device_from_keys(hex_array<32>(kPublicB), std::nullopt, DeviceRole::Phone).value();
}

} // namespace vorma::sync::testing
