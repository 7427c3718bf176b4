// Small text measures shared by the activity modules: the number of
// characters of UTF-8 text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "vorma-core/ascii.h"

namespace vorma::app::activity::internal {

// Characters of UTF-8 text: the bytes that do not continue a sequence.
inline std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

} // namespace vorma::app::activity::internal
