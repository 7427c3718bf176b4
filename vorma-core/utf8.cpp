/*
 * Checks, repairs and writes UTF-8. The check and the repair walk the text alike: skip_ascii moves
 * to the next byte of 0x80 or above, utf8_sequence_length judges the sequence there, and the
 * position advances by its length. At a bad sequence the check stops, while the repair replaces
 * one byte and goes on with the next.
 */
#include "vorma-core/utf8.h"

#include <cstdint>
#include <cstring>

namespace vorma {

// `at` must be below text.size(): the lead byte is read before the size is looked at.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[at + k]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Some leads narrow this range: after E0 it starts at A0, so the overlong E0 80 80 fails, and
  // after F4 it ends at 8F, which keeps the code point within U+10FFFF.
  std::uint8_t low = 0x80, high = 0xBF; // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead == 0xE0)
    length = 3, low = 0xA0;
  else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
    length = 3;
  else if (lead == 0xED)
    length = 3, high = 0x9F; // no surrogates
  else if (lead == 0xF0)
    length = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3)
    length = 4;
  else if (lead == 0xF4)
    length = 4, high = 0x8F;
  else
    return 0;
  // The size is tested first so that byte(1) stays inside the text: a final C3 needs two bytes,
  // has one, and gives 0.
  if (at + length > text.size() || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  return length;
}

namespace {

// Where the first byte at or after `at` that is not ASCII stands (or the
// end): stored texts are mostly ASCII, so they are passed over eight bytes
// at a time.
std::size_t skip_ascii(std::string_view text, std::size_t at) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  while (at + 8 <= text.size()) {
    std::uint64_t word = 0;
    // Copied because `at` need not be aligned for a 64-bit read.
    std::memcpy(&word, text.data() + at, sizeof(word));
    if ((word & kHighBits) != 0) break;
    at += 8;
  }
  while (at < text.size() && static_cast<std::uint8_t>(text[at]) < 0x80)
    ++at;
  return at;
}

} // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = skip_ascii(text, 0); at < text.size(); at = skip_ascii(text, at)) {
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The well-formed bytes since the last bad one are copied as one run.
  std::size_t run = 0;
  for (std::size_t at = skip_ascii(text, 0); at < text.size(); at = skip_ascii(text, at)) {
    const std::size_t length = utf8_sequence_length(text, at);
    if (length != 0) {
      at += length;
      continue;
    }
    out.append(text.data() + run, at - run);
    out += "\xEF\xBF\xBD";
    // Only one byte is given up, so the next is judged afresh: C0 AF becomes two replacements.
    run = ++at;
  }
  out.append(text.data() + run, text.size() - run);
  return out;
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // For U+00E9 the upper bits are 3 and the lower six 0x29, which gives C3 A9.
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

} // namespace vorma
