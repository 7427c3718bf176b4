/*
 * Turns bytes into Bech32 text and back. Encoding regroups 8-bit bytes into 5-bit values, appends
 * a six-value checksum over prefix and data, and maps each value to a letter. Decoding goes the
 * other way and returns nothing on any failed check: characters, case, separator, checksum, then
 * leftover bits.
 */
#include "vorma-sync-core/age/bech32.h"

#include <array>
#include <cstdint>

namespace vorma::sync::age {
namespace {

constexpr std::string_view kAlphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::size_t kChecksumLength = 6;

std::uint32_t polymod(const std::vector<std::uint8_t>& values) {
  constexpr std::array<std::uint32_t, 5> kGenerator = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa,
                                                       0x3d4233dd, 0x2a1462b3};
  std::uint32_t check = 1;
  for (std::uint8_t value : values) {
    const std::uint32_t top = check >> 25;
    // The state is 30 bits wide: the low 25 move up to make room for the next value, and the 5
    // pushed out choose which generators to mix in.
    check = ((check & 0x1ffffff) << 5) ^ value;
    for (std::size_t i = 0; i < kGenerator.size(); ++i)
      if ((top >> i) & 1) check ^= kGenerator[i];
  }
  return check;
}

// The high bits of all characters, a zero, then the low 5 bits: "a" (97) becomes 3, 0, 1. This
// brings the prefix under the checksum as 5-bit values.
std::vector<std::uint8_t> expanded_hrp(std::string_view hrp) {
  std::vector<std::uint8_t> out;
  for (char c : hrp)
    out.push_back(static_cast<std::uint8_t>(c) >> 5);
  out.push_back(0);
  for (char c : hrp)
    out.push_back(static_cast<std::uint8_t>(c) & 31);
  return out;
}

// Regroups bits; with `pad` a short last group is filled with zeros, without
// it leftover bits must be fewer than `from` and all zero.
std::optional<std::vector<std::uint8_t>> regroup(ByteView in, int from, int to, bool pad) {
  std::uint32_t acc = 0;
  int bits = 0;
  const std::uint32_t mask = (1u << to) - 1;
  std::vector<std::uint8_t> out;
  for (std::uint8_t value : in) {
    // Old bits may fall off the top of `acc`; only the lowest `bits` of it are still to be output.
    acc = (acc << from) | value;
    bits += from;
    while (bits >= to) {
      bits -= to;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & mask));
    }
  }
  if (pad) {
    if (bits > 0) out.push_back(static_cast<std::uint8_t>((acc << (to - bits)) & mask));
  } else if (bits >= from || ((acc << (to - bits)) & mask) != 0) {
    return std::nullopt;
  }
  return out;
}

} // namespace

std::string bech32_encode(std::string_view hrp, ByteView data) {
  // Padding never fails, so the result can be dereferenced directly. A single byte 0xFF becomes 31
  // and 28, the last 3 bits being filled with two zeros.
  std::vector<std::uint8_t> values = *regroup(data, 8, 5, true);
  std::vector<std::uint8_t> checked = expanded_hrp(hrp);
  checked.insert(checked.end(), values.begin(), values.end());
  // Six zeros hold the place of the checksum while it is computed.
  checked.insert(checked.end(), kChecksumLength, 0);
  // Flipping the lowest bit makes the finished sequence come out as 1 in polymod, which is what
  // decoding tests for.
  const std::uint32_t mod = polymod(checked) ^ 1;
  for (std::size_t i = 0; i < kChecksumLength; ++i)
    values.push_back(static_cast<std::uint8_t>((mod >> (5 * (5 - i))) & 31));
  std::string text(hrp);
  text.push_back('1');
  for (std::uint8_t value : values)
    text.push_back(kAlphabet[value]);
  return text;
}

std::optional<Bech32Value> bech32_decode(std::string_view text) {
  bool lower = false;
  bool upper = false;
  std::string folded;
  folded.reserve(text.size());
  for (char c : text) {
    if (c < 33 || c > 126) return std::nullopt;
    if (c >= 'a' && c <= 'z') lower = true;
    if (c >= 'A' && c <= 'Z') {
      upper = true;
      // Folding first lets all-upper-case text pass the same checksum and alphabet lookup; the
      // returned prefix is therefore lower case.
      c = static_cast<char>(c - 'A' + 'a');
    }
    folded.push_back(c);
  }
  if (lower && upper) return std::nullopt;
  // The data alphabet has no "1", so the last one is the separator even if the prefix contains
  // others.
  const std::size_t separator = folded.rfind('1');
  if (separator == std::string::npos || separator == 0 ||
      separator + 1 + kChecksumLength > folded.size())
    return std::nullopt;
  const std::string_view hrp = std::string_view(folded).substr(0, separator);
  std::vector<std::uint8_t> values;
  for (char c : std::string_view(folded).substr(separator + 1)) {
    const std::size_t at = kAlphabet.find(c);
    if (at == std::string_view::npos) return std::nullopt;
    values.push_back(static_cast<std::uint8_t>(at));
  }
  std::vector<std::uint8_t> checked = expanded_hrp(hrp);
  checked.insert(checked.end(), values.begin(), values.end());
  if (polymod(checked) != 1) return std::nullopt;
  // The separator check guaranteed at least six values, so this cannot wrap below zero.
  values.resize(values.size() - kChecksumLength);
  // For 31 and 28 this gives back 0xFF, with two zero bits left over; nonzero leftovers are
  // refused.
  auto data = regroup(values, 5, 8, false);
  if (!data) return std::nullopt;
  return Bech32Value{std::string(hrp), std::move(*data)};
}

} // namespace vorma::sync::age
