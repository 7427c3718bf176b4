// Which face draws each character, and the glyphs that draw it. Text the
// embedded Noto Sans face of its weight has is measured and drawn glyph by
// glyph from its character map, as it always was; a stretch it lacks goes to
// an installed face of the `fonts` passed in (installed_fonts.h) that has it
// and is shaped there with HarfBuzz, so that joining scripts join and marks
// sit on their bases. A character no face has keeps the embedded face's
// missing-glyph blank and is counted as not drawn.
//
//   for (const FaceRun& run : face_runs(text, bold, fonts)) { ... }
//   std::vector<LinePiece> pieces = line_pieces(line, heading, rtl, fonts);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/export/pdf/markdown_blocks.h"
#include "app/export/pdf/pdf_writer.h"

namespace vorma::app::exports {

class InstalledFace;
class InstalledFonts;

struct FaceRun {
  std::size_t begin = 0, end = 0;      // bytes of the text
  const InstalledFace* face = nullptr; // null: the embedded face of the text's weight
  std::size_t undrawn = 0;             // its characters that no installed face has
};

// `text` cut where the face that draws it changes, in reading order.
std::vector<FaceRun> face_runs(std::string_view text, bool bold, InstalledFonts& fonts);

// The width of `text` in ems: the embedded face's advances plus the shaped
// advances of the stretches other faces draw.
double text_width_em(std::string_view text, bool bold, InstalledFonts& fonts);

// One stretch of a line drawn with one face, at one direction.
struct LinePiece {
  const InstalledFace* face = nullptr; // null: the embedded face of `bold`
  bool bold = false;
  std::vector<PdfGlyph> glyphs; // in drawing order, thousandths of an em
  double width_em = 0;          // the sum of their advances
  bool rtl = false;             // drawn right to left (the glyphs are in visual order)
  std::u32string reading_text;  // an installed face's or a right-to-left text, in reading order
  std::size_t undrawn = 0;
};

// The pieces of one broken line in the order they are drawn from the left:
// every run of the line (bold where `heading` or the run says so) cut by
// face and by embedding level in a paragraph of the given direction, the
// line's first `isolate` characters resolved as an isolate of their own.
std::vector<LinePiece> line_pieces(const std::vector<TextRun>& line, bool heading,
                                   bool rtl_paragraph, InstalledFonts& fonts,
                                   std::size_t isolate = 0);

} // namespace vorma::app::exports
