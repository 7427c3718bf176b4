// ASCII-only text helpers for machine text (ids, file names, config lines),
// where locale and Unicode rules must not apply.
//
//   auto key = vorma::ascii_lower(vorma::trim_ascii_space(line));
#pragma once

#include <string>
#include <string_view>

namespace vorma {

// Without the leading and trailing spaces, tabs, line breaks, vertical tabs and form feeds.
inline std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A copy with A to Z lower-cased and every other byte kept.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

} // namespace vorma
