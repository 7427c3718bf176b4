// Unicode text helpers shared by the modules: trimming by the Unicode
// White_Space property, full lower-casing (root locale) and cutting to a number
// of scalar values. Invalid UTF-8 is left as it is.
//
//   std::string id = unicode_lower(unicode_trim("  Zoom.EXE "));   // "zoom.exe"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorma::app::text {

std::string_view unicode_trim(std::string_view text);
std::string_view unicode_trim_end(std::string_view text);
std::string unicode_lower(std::string_view text);
// The first `count` scalar values of `text`.
std::string_view unicode_prefix(std::string_view text, std::size_t count);

} // namespace vorma::app::text
