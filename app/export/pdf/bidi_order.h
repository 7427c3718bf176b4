// Right-to-left text in reading order and in the order it is drawn: the
// paragraph's direction, each character's embedding level (FriBidi's
// resolution of the Unicode bidirectional algorithm) and the left-to-right
// order of a line's pieces.
//
//   bool rtl = paragraph_is_rtl(U"שלום world");
//   auto levels = embedding_levels(line, rtl);
//   paragraph_is_rtl(U"John: שלום", 4);   // true: the words decide, not the name
//   for (std::size_t i : visual_order(piece_levels)) draw(pieces[i]);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vorma::app::exports {

// Whether `c` is one of the characters before the Hebrew block (Latin, Greek,
// Cyrillic, Armenian, their marks and punctuation) or the dashes, quotation
// marks, bullets and ellipsis of general punctuation, none of which is right
// to left, an Arabic number or a direction control: a line of them alone sits
// wholly at level 0 in a left-to-right paragraph, and they never make a
// paragraph right to left.
inline bool stays_left_to_right(char32_t c) { return c < 0x0590 || (c >= 0x2010 && c <= 0x2027); }

// Whether the first strongly directional character of `text` after its
// first `isolate` characters is right-to-left: an isolated opening (a
// speaker's name before their words) leaves the paragraph's direction to the
// text after it, and decides it only where that text has no strong character.
bool paragraph_is_rtl(std::u32string_view text, std::size_t isolate = 0);

// One level per character of `line`, a line of a paragraph of the given
// direction; odd levels run right to left. The line's first `isolate`
// characters are resolved as a first-strong isolate (FSI … PDI): by their own
// first strong character, and seen from the rest of the line as one neutral.
std::vector<std::uint8_t> embedding_levels(std::u32string_view line, bool rtl_paragraph,
                                           std::size_t isolate = 0);

// The indices of pieces in the order they are drawn from the left, given
// each piece's level: from the highest level down to the lowest odd one,
// every maximal stretch at that level or above is reversed.
std::vector<std::size_t> visual_order(std::span<const std::uint8_t> levels);

// The mirrored form of a bracket or similar character drawn right to left.
char32_t mirrored(char32_t c);

} // namespace vorma::app::exports
