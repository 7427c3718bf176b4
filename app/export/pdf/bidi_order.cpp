#include "app/export/pdf/bidi_order.h"

#include <algorithm>
#include <numeric>
#include <optional>

#include <fribidi.h>

namespace vorma::app::exports {
namespace {

std::vector<FriBidiCharType> bidi_types(std::u32string_view text) {
  std::vector<FriBidiCharType> types(text.size());
  fribidi_get_bidi_types(reinterpret_cast<const FriBidiChar*>(text.data()),
                         static_cast<FriBidiStrIndex>(text.size()), types.data());
  return types;
}

// A Latin, Greek, Cyrillic or Armenian letter (the strong characters among
// those that stay left to right).
bool is_strong_left_to_right(char32_t c) {
  return FRIBIDI_IS_LETTER(fribidi_get_bidi_type(c)) && !FRIBIDI_IS_RTL(fribidi_get_bidi_type(c));
}

} // namespace

bool paragraph_is_rtl(std::u32string_view text, std::size_t isolate) {
  const auto strong_rtl = [](std::u32string_view part) -> std::optional<bool> {
    if (std::all_of(part.begin(), part.end(), stays_left_to_right))
      return std::any_of(part.begin(), part.end(), is_strong_left_to_right)
                 ? std::optional<bool>(false)
                 : std::nullopt;
    const auto types = bidi_types(part);
    switch (fribidi_get_par_direction(types.data(), static_cast<FriBidiStrIndex>(types.size()))) {
    case FRIBIDI_PAR_RTL: return true;
    case FRIBIDI_PAR_LTR: return false;
    default: return std::nullopt;
    }
  };
  isolate = std::min(isolate, text.size());
  if (auto words = strong_rtl(text.substr(isolate))) return *words;
  return strong_rtl(text.substr(0, isolate)).value_or(false);
}

std::vector<std::uint8_t> embedding_levels(std::u32string_view line, bool rtl_paragraph,
                                           std::size_t isolate) {
  isolate = std::min(isolate, line.size());
  auto types = bidi_types(line);
  std::vector<FriBidiBracketType> brackets(line.size());
  fribidi_get_bracket_types(reinterpret_cast<const FriBidiChar*>(line.data()),
                            static_cast<FriBidiStrIndex>(line.size()), types.data(),
                            brackets.data());
  // The isolate's bounds as the controls that would mark them in the text.
  if (isolate > 0) {
    types.insert(types.begin() + static_cast<std::ptrdiff_t>(isolate), FRIBIDI_TYPE_PDI);
    types.insert(types.begin(), FRIBIDI_TYPE_FSI);
    brackets.insert(brackets.begin() + static_cast<std::ptrdiff_t>(isolate), FRIBIDI_NO_BRACKET);
    brackets.insert(brackets.begin(), FRIBIDI_NO_BRACKET);
  }
  std::vector<FriBidiLevel> levels(types.size(), rtl_paragraph ? 1 : 0);
  FriBidiParType direction = rtl_paragraph ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (!line.empty() &&
      fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(),
                                          static_cast<FriBidiStrIndex>(types.size()), &direction,
                                          levels.data()) == 0)
    std::fill(levels.begin(), levels.end(), rtl_paragraph ? 1 : 0);
  if (isolate > 0) {
    levels.erase(levels.begin() + static_cast<std::ptrdiff_t>(isolate) + 1);
    levels.erase(levels.begin());
  }
  return {levels.begin(), levels.end()};
}

std::vector<std::size_t> visual_order(std::span<const std::uint8_t> levels) {
  std::vector<std::size_t> order(levels.size());
  std::iota(order.begin(), order.end(), 0);
  if (levels.empty()) return order;
  const std::uint8_t highest = *std::max_element(levels.begin(), levels.end());
  std::uint8_t lowest_odd = 255;
  for (std::uint8_t level : levels)
    if (level % 2 == 1) lowest_odd = std::min(lowest_odd, level);
  for (int level = highest; level >= lowest_odd && level > 0; --level) {
    std::size_t i = 0;
    while (i < order.size()) {
      if (levels[order[i]] < level) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < order.size() && levels[order[end]] >= level)
        ++end;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                   order.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
  }
  return order;
}

char32_t mirrored(char32_t c) {
  FriBidiChar mirror = c;
  return fribidi_get_mirror_char(c, &mirror) ? static_cast<char32_t>(mirror) : c;
}

} // namespace vorma::app::exports
