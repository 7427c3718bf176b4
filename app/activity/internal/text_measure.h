// Small text measures shared by the activity modules: the number of
// characters of UTF-8 text and ASCII-only lower-casing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace vorma::app::activity::internal {

// Characters of UTF-8 text: the bytes that do not continue a sequence.
inline std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// `text` with A-Z lower-cased and every other byte as it was.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

} // namespace vorma::app::activity::internal
