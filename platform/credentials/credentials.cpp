/*
 * Finds the first reason why a service and account name cannot address an entry, or nothing when
 * both pass. The service is checked first, so two bad names report only the service.
 */
#include "platform/credentials/credentials.h"

namespace vorma::credentials {

namespace {
// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      point = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails here, which keeps the reads of text[i + k]
    // in bounds.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    // Indexed by sequence length: C0 80 decodes to 0, below 0x80, and is refused as overlong.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[length] || point > 0x10FFFF) return false;
    if (point >= 0xD800 && point <= 0xDFFF) return false;
    i += length;
  }
  return true;
}

std::optional<std::string> invalid_name(std::string_view what, std::string_view name) {
  if (name.empty()) return std::string(what) + " name is empty";
  // NUL is valid UTF-8, so it needs its own test; a C string would end at it.
  if (name.find('\0') != std::string_view::npos)
    return std::string(what) + " name contains a NUL character";
  if (!valid_utf8(name)) return std::string(what) + " name is not valid UTF-8";
  return std::nullopt;
}
} // namespace

std::optional<std::string> invalid_entry_cause(std::string_view service, std::string_view account) {
  if (auto cause = invalid_name("service", service)) return cause;
  return invalid_name("account", account);
}

} // namespace vorma::credentials
