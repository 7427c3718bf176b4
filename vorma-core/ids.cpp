#include "vorma-core/ids.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vorma-core/random.h"

namespace vorma {

namespace {

// Fills `bytes` from the kernel's CSPRNG; /dev/urandom stands in on kernels
// that lack getrandom(2).
void fill_random(std::array<std::uint8_t, 16>& bytes) {
  if (fill_random_bytes(bytes)) return;
  if (std::FILE* urandom = std::fopen("/dev/urandom", "rb")) {
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), urandom);
    std::fclose(urandom);
    if (got == bytes.size()) return;
  }
  // Without randomness no id is safe to hand out, and a predictable one could
  // collide with a stored row: stop here rather than write one.
  std::fputs("vorma: no source of random bytes for identifiers\n", stderr);
  std::abort();
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

} // namespace

std::string new_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  fill_random(bytes);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40); // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80); // variant 10xx
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0f]);
  }
  return text;
}

bool is_uuid_v4(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!is_lower_hex(c)) {
      return false;
    }
  }
  if (text[14] != '4') return false;
  const char variant = text[19];
  return variant == '8' || variant == '9' || variant == 'a' || variant == 'b';
}

} // namespace vorma
