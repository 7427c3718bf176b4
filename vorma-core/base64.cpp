#include "vorma-core/base64.h"

#include <algorithm>

namespace vorma {

namespace {

constexpr char kStandardAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::span<const std::uint8_t> bytes, const char* alphabet, bool pad) {
  // Written by index into a string sized once: embeddings make this hot.
  const std::size_t whole = bytes.size() / 3;
  const std::size_t rest = bytes.size() % 3;
  const std::size_t tail = rest == 0 ? 0 : pad ? 4 : rest + 1;
  std::string out(whole * 4 + tail, '\0');
  char* to = out.data();
  const std::uint8_t* from = bytes.data();
  for (std::size_t i = 0; i < whole; ++i, from += 3, to += 4) {
    const std::uint32_t group = (static_cast<std::uint32_t>(from[0]) << 16) |
                                (static_cast<std::uint32_t>(from[1]) << 8) | from[2];
    to[0] = alphabet[(group >> 18) & 63];
    to[1] = alphabet[(group >> 12) & 63];
    to[2] = alphabet[(group >> 6) & 63];
    to[3] = alphabet[group & 63];
  }
  if (rest != 0) {
    std::uint32_t group = static_cast<std::uint32_t>(from[0]) << 16;
    if (rest > 1) group |= static_cast<std::uint32_t>(from[1]) << 8;
    to[0] = alphabet[(group >> 18) & 63];
    to[1] = alphabet[(group >> 12) & 63];
    if (rest > 1) to[2] = alphabet[(group >> 6) & 63];
    if (pad) {
      if (rest == 1) to[2] = '=';
      to[3] = '=';
    }
  }
  return out;
}

// The value of `c` in the alphabet whose last two characters are `c62` and `c63`.
int digit_of(char c, char c62, char c63) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == c62) return 62;
  if (c == c63) return 63;
  return -1;
}

// The bytes of unpadded digits; none for a character outside the alphabet,
// a length no byte count gives, or unused trailing bits that are not zero
// (so that one byte sequence has one text).
std::optional<std::vector<std::uint8_t>> decode_digits(std::string_view digits, char c62,
                                                       char c63) {
  // A last group of one character carries only six bits: no byte ends there.
  if (digits.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(digits.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (const char c : digits) {
    const int digit = digit_of(c, c62, c63);
    if (digit < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> bit_count));
      bits &= (1u << bit_count) - 1;
    }
  }
  // The encoder fills the unused low bits of the last character with zeros.
  if (bits != 0) return std::nullopt;
  return out;
}

} // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes, kStandardAlphabet, /*pad=*/true);
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes, kUrlAlphabet, /*pad=*/false);
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
    ++padding;
  // Padding only completes the last group; it never stands for a whole one.
  const std::string_view digits = text.substr(0, text.size() - padding);
  if (padding > 0 && digits.size() % 4 != 4 - padding) return std::nullopt;
  return decode_digits(digits, '+', '/');
}

std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
  return decode_digits(text, '-', '_');
}

} // namespace vorma
