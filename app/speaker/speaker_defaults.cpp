/*
 * Brings an e-mail address into its binding form in one pass over the trimmed bytes, decoding,
 * lower-casing and re-encoding one code point at a time.
 */
#include "app/speaker/speaker_defaults.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "app/text/unicode.h"

namespace vorma::app::speaker {

std::string normalize_email(std::string_view email) {
  const std::string_view trimmed = text::unicode_trim(email);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(trimmed.data());
  const auto length = static_cast<std::int32_t>(trimmed.size());
  std::string out;
  out.reserve(trimmed.size());
  std::int32_t at = 0;
  while (at < length) {
    const std::int32_t start = at;
    UChar32 c = 0;
    // Moves `at` past the code point or the ill-formed bytes, so each round advances and the loop
    // ends.
    U8_NEXT(bytes, at, length, c);
    if (c < 0) { // not UTF-8: the bytes stay as they are
      out.append(
          trimmed.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      continue;
    }
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t written = 0;
    [[maybe_unused]] UBool error = false;
    // É (C3 89) becomes é (C3 A9); a lower-case form may differ in byte length, hence the separate
    // buffer.
    U8_APPEND(buffer, written, U8_MAX_LENGTH, u_tolower(c), error);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(written));
  }
  return out;
}

} // namespace vorma::app::speaker
