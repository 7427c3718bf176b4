#include "app/speaker/speaker_defaults.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdlib>

namespace vorma::app::speaker {

int default_speaker_color(std::string_view id) {
  static constexpr std::int64_t kWeights[] = {1, 31, 961, 29791, 923521};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(id.data());
  const auto length = static_cast<std::int32_t>(id.size());
  std::int32_t at = 0;
  std::int64_t sum = 0;
  for (std::int64_t weight : kWeights) {
    if (at >= length) break;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) c = 0xFFFD;
    sum += static_cast<std::int64_t>(c) * weight;
  }
  return static_cast<int>(std::llabs(sum) % 24 + 1);
}

} // namespace vorma::app::speaker
