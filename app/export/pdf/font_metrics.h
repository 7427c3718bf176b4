// What the layout and the PDF writer need of one TrueType face: units per em,
// the Unicode character map, the horizontal advances and the descriptor's
// figures. The two embedded faces are parsed once per process and only read
// afterwards, so any number of renders may share them.
//
//   const FontMetrics& face = font_metrics(FontFace::bold);
//   double em = face.advance(face.glyph(U'A')) / double(face.units_per_em);
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/export/pdf/embedded_fonts.h"
#include "vorma-core/error.h"

namespace vorma::app::exports {

struct FontMetrics {
  std::string postscript_name;
  unsigned units_per_em = 1000;
  // Font units, by glyph index.
  std::vector<std::uint32_t> advances;
  // Each code point's glyph in the first Unicode subtable that maps it.
  std::unordered_map<char32_t, std::uint16_t> glyphs;
  // Font units: xMin, yMin, xMax, yMax.
  std::array<int, 4> bbox{};
  int ascender = 0;
  int descender = 0;
  int cap_height = 0;
  int italic_angle = 0;

  // The glyph of `c`; 0 (the missing glyph) when the face has none.
  std::uint16_t glyph(char32_t c) const {
    auto it = glyphs.find(c);
    return it == glyphs.end() ? 0 : it->second;
  }
  std::uint32_t advance(std::uint16_t glyph_index) const {
    return glyph_index < advances.size() ? advances[glyph_index] : 0;
  }
};

// Reads the metrics of a TrueType file through FreeType; `face_index` picks
// the face of a collection (.ttc).
Result<FontMetrics> parse_font_metrics(std::span<const unsigned char> ttf, int face_index = 0);

// The metrics of an embedded face, parsed on first use. The embedded files are
// part of the program: failing to parse one is an internal fault and throws.
const FontMetrics& font_metrics(FontFace face);

} // namespace vorma::app::exports
