#include "vorma-core/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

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

// Each byte's value in an alphabet, -1 for a byte outside it.
using DigitTable = std::array<std::int8_t, 256>;

constexpr DigitTable digit_table(const char* alphabet) {
  DigitTable table{};
  table.fill(-1);
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr DigitTable kStandardDigits = digit_table(kStandardAlphabet);
constexpr DigitTable kUrlDigits = digit_table(kUrlAlphabet);

// The bytes of unpadded digits; none for a character outside the alphabet,
// a length no byte count gives, or unused trailing bits that are not zero
// (so that one byte sequence has one text). Embeddings make this hot: whole
// groups of four are looked up and written three bytes at a time.
std::optional<std::vector<std::uint8_t>> decode_digits(std::string_view digits,
                                                       const DigitTable& table) {
  // A last group of one character carries only six bits: no byte ends there.
  const std::size_t rest = digits.size() % 4;
  if (rest == 1) return std::nullopt;
  const std::size_t whole = digits.size() / 4;
  std::vector<std::uint8_t> out(whole * 3 + (rest == 0 ? 0 : rest - 1));
  const auto digit = [&](std::size_t at) { return table[static_cast<unsigned char>(digits[at])]; };
  std::uint8_t* to = out.data();
  for (std::size_t group = 0; group < whole; ++group, to += 3) {
    const std::size_t at = group * 4;
    const int a = digit(at), b = digit(at + 1), c = digit(at + 2), d = digit(at + 3);
    if ((a | b | c | d) < 0) return std::nullopt;
    const auto bits = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6) | d);
    to[0] = static_cast<std::uint8_t>(bits >> 16);
    to[1] = static_cast<std::uint8_t>(bits >> 8);
    to[2] = static_cast<std::uint8_t>(bits);
  }
  if (rest == 0) return out;
  const std::size_t at = whole * 4;
  const int a = digit(at), b = digit(at + 1), c = rest == 3 ? digit(at + 2) : 0;
  if ((a | b | c) < 0) return std::nullopt;
  const auto bits = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6));
  to[0] = static_cast<std::uint8_t>(bits >> 16);
  if (rest == 3) to[1] = static_cast<std::uint8_t>(bits >> 8);
  // The encoder fills the unused low bits of the last character with zeros.
  const std::uint32_t unused = rest == 2 ? 0xFFFF : 0xFF;
  if ((bits & unused) != 0) return std::nullopt;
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
  return decode_digits(digits, kStandardDigits);
}

std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
  return decode_digits(text, kUrlDigits);
}

} // namespace vorma
