// Unicode text helpers shared by the modules: trimming by the Unicode
// White_Space property, full lower-casing (root locale) and cutting to a number
// of scalar values. Invalid UTF-8 is left as it is.
//
//   std::string id = unicode_lower(unicode_trim("  Zoom.EXE "));   // "zoom.exe"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::text {

std::string_view unicode_trim(std::string_view text);
// The scalar value that starts at byte `i` (negative for a byte that starts no
// well-formed sequence), moving `i` past it.
std::int32_t next_scalar(std::string_view text, std::size_t& i);
std::string_view unicode_trim_end(std::string_view text);
std::string unicode_lower(std::string_view text);
// The number of scalar values of `text` (of well-formed UTF-8: the bytes that
// do not continue a sequence).
std::size_t unicode_length(std::string_view text);
// The first `count` scalar values of `text`.
std::string_view unicode_prefix(std::string_view text, std::size_t count);
// The runs of `text` between White_Space characters, in order; none for blank text.
std::vector<std::string_view> unicode_words(std::string_view text);

} // namespace vorma::app::text
