/*
 * Converts between bytes and lower-case hexadecimal text, two characters per byte with the high
 * half first.
 */
#include "vorma-sync-core/hex.h"

namespace vorma::sync {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

} // namespace

std::string to_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0f]);
  }
  return text;
}

SyncResult<Bytes> parse_hex(std::string_view text) {
  // An even length also keeps text[i + 1] in range below. Empty text passes and gives no bytes.
  if (text.size() % 2 != 0) return sync_fail(SyncErrorKind::BadHex);
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit_value(text[i]);
    const int low = digit_value(text[i + 1]);
    if (high < 0 || low < 0) return sync_fail(SyncErrorKind::BadHex);
    // Both digits are 0 to 15 here, so "a3" gives 10 << 4 | 3 = 163.
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

} // namespace vorma::sync
