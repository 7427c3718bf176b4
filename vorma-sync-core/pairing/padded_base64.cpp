/*
 * Strips the padding, then shifts six bits per character into an accumulator and emits a byte
 * whenever eight are there. For "Zg==", 25 and 32 make 1632 in twelve bits: the top eight are 102,
 * 'f', and the low four must be zero.
 */
#include "vorma-sync-core/pairing/padded_base64.h"

namespace vorma::sync {
namespace {

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

} // namespace

std::optional<Bytes> decode_padded_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  // Refuses "=" in the second-last place with something else after it, as in "Zm=v"; other
  // misplaced signs fail as digits below.
  if (padding == 1 && text.back() != '=') return std::nullopt;
  const std::string_view digits = text.substr(0, text.size() - padding);

  Bytes out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (const char c : digits) {
    const int digit = base64_digit(c);
    if (digit < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> bit_count));
      // Drops the bits just emitted; over a full group of four characters 4, 2 and then 0 bits are
      // carried on.
      bits &= (1u << bit_count) - 1;
    }
  }
  // The encoder fills the unused low bits of the last character with zeros.
  if (bits != 0) return std::nullopt;
  return out;
}

} // namespace vorma::sync
