#include "app/text/limits.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "app/text/unicode.h"

namespace vorma::app::text {

namespace {

// 500000 as "500,000".
std::string grouped(std::size_t number) {
  const std::string digits = std::to_string(number);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

} // namespace

bool is_blank(std::string_view value) {
  for (std::size_t i = 0; i < value.size();) {
    const std::int32_t c = next_scalar(value, i);
    if (c < 0) return false; // a stray byte shows as a replacement character
    if (!u_isUWhiteSpace(c) && !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
      return false;
  }
  return true;
}

Status check_text(const TextField& field, std::string_view value) {
  // SQLite's text functions, the full-text index and every C string end a
  // text at its first NUL: stored, the rest would be lost to all of them.
  if (value.find('\0') != std::string_view::npos)
    return fail("{} holds a NUL character.", field.name);
  if (unicode_length(value) > field.max_length)
    return fail("{} can have at most {} characters.", field.name, grouped(field.max_length));
  if (!field.blank_error.empty() && is_blank(value)) return fail("{}", field.blank_error);
  return {};
}

Status check_text(const TextField& field, const std::optional<std::string>& value) {
  if (!value) return {};
  return check_text(field, *value);
}

Status check_email(std::string_view value) {
  VORMA_TRY(check_text(kEmailAddress, value));
  const std::string_view trimmed = unicode_trim(value);
  const auto at = trimmed.find('@');
  const bool one_at =
      at != std::string_view::npos && trimmed.find('@', at + 1) == std::string_view::npos;
  if (!one_at || is_blank(trimmed.substr(0, at)) || is_blank(trimmed.substr(at + 1)))
    return fail("{} needs text on both sides of one \"@\": {}", kEmailAddress.name, value);
  return {};
}

} // namespace vorma::app::text
