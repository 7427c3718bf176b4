// Placing blocks of text runs on A4 pages: tokens, line breaking by measured
// glyph advances, and the cursor that moves down the page and starts a new one
// at the bottom limit. Positions are millimetres from the page's left and top
// edges; sizes are points.
//
//   LayoutCursor cursor{pdf, installed, fonts, pdf.first_page()};
//   write_block_text(cursor, block.runs, 11, false, 0);
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "app/export/pdf/markdown_blocks.h"
#include "app/export/pdf/pdf_writer.h"

namespace vorma::app::exports {

inline constexpr double kPointToMm = 0.3528;
inline constexpr double kMmToPoint = 2.834646;
inline constexpr double kPageHeightMm = 297;
inline constexpr double kLeftMarginMm = 20;
inline constexpr double kTextWidthMm = 170;
inline constexpr double kTopMm = 20;
inline constexpr double kBottomLimitMm = 277;
inline constexpr double kLineSpacing = 1.4;

class InstalledFace;
class InstalledFonts;

struct PdfFonts {
  PdfFontRef regular = 0;
  PdfFontRef bold = 0;
  // Installed faces added to the document as their characters first appear.
  std::map<const InstalledFace*, PdfFontRef> installed = {};
};

struct LayoutCursor {
  PdfWriter& pdf;
  // The installed faces that draw what the embedded ones lack.
  InstalledFonts& installed_fonts;
  PdfFonts fonts;
  PdfPageRef page = 0;
  double y = kTopMm;
  // Characters drawn so far that no installed font has (left blank).
  std::size_t undrawn = 0;
};

// A stretch of white space or of other characters within one run.
struct Token {
  std::string text;
  bool bold = false;
  bool white_space = false;
  bool operator==(const Token&) const = default;
};

using Line = std::vector<TextRun>;

std::vector<Token> tokenize(const std::vector<TextRun>& runs);

// The lines `runs` make at `size_pt` within `width_mm`: a token that does not
// fit goes to the next line (white space there is dropped), a word is never
// split, and each line ends without trailing white space.
std::vector<Line> break_lines(const std::vector<TextRun>& runs, double size_pt, bool heading,
                              double width_mm, InstalledFonts& fonts);

// Starts a new page at the top when `needed_mm` more would pass the bottom limit.
void ensure_space(LayoutCursor& cursor, double needed_mm);

// The length in characters of the speaker's name that opens a transcript
// line, "**Ana [00:02]:** words" or "**Ana:** words" (a bold first run that
// ends in a colon, after the name and an optional time); 0 for other runs.
std::size_t speaker_name_length(const std::vector<TextRun>& runs);

// Wraps and writes one block's text at `indent_mm` from the left margin,
// advancing the cursor by each line's height. A heading is all bold. Each
// line is broken in reading order and then drawn in visual order, right to
// left text reversed within a paragraph whose first strong letter decides
// its direction. A speaker's name that opens a paragraph is drawn as an
// isolate in its own direction, and the words after it decide the
// paragraph's (the name only where they have no strong letter).
void write_block_text(LayoutCursor& cursor, const std::vector<TextRun>& runs, double size_pt,
                      bool heading, double indent_mm);

// Writes `text` with its baseline `baseline_mm` from the top of the page, at
// `x_mm` from the left edge.
void draw_text(LayoutCursor& cursor, std::string_view text, double size_pt, bool bold, double x_mm,
               double baseline_mm);

} // namespace vorma::app::exports
