// Lines with right-to-left text are drawn in visual order: the pieces of a
// line come out left to right as the bidirectional algorithm places them.
#include "app/export/pdf/bidi_order.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/export/pdf/font_metrics.h"
#include "app/export/pdf/testing/shared_installed_fonts.h"
#include "app/export/pdf/text_runs.h"

namespace vorma::app::exports {
namespace {

TEST(PdfBidiOrder, ReversesEachStretchFromTheHighestLevelDown) {
  struct Case {
    std::vector<std::uint8_t> levels;
    std::vector<std::size_t> order;
  };
  const Case cases[] = {
      {{}, {}},
      {{0, 0, 0}, {0, 1, 2}},
      {{1, 1, 1}, {2, 1, 0}},
      {{0, 1, 1, 0}, {0, 2, 1, 3}},
      // Left-to-right text inside a right-to-left paragraph keeps its order.
      {{1, 2, 2, 1}, {3, 1, 2, 0}},
      {{1, 2, 1, 2, 2}, {3, 4, 2, 1, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(visual_order(c.levels), c.order);
}

TEST(PdfBidiOrder, TakesTheParagraphDirectionFromItsFirstStrongLetter) {
  EXPECT_TRUE(paragraph_is_rtl(U"123 \u05E9\u05DC\u05D5\u05DD world"));
  EXPECT_FALSE(paragraph_is_rtl(U"world \u05E9\u05DC\u05D5\u05DD"));
  EXPECT_FALSE(paragraph_is_rtl(U"123 ..."));
}

class PdfLinePieces : public SharedInstalledFonts {};

// Each piece's text in reading order, the pieces left to right as drawn.
std::vector<std::u32string> drawn_order(const std::vector<TextRun>& line, bool rtl,
                                        InstalledFonts& fonts) {
  std::vector<std::u32string> texts;
  for (const LinePiece& piece : line_pieces(line, false, rtl, fonts)) {
    std::u32string text;
    for (const PdfGlyph& glyph : piece.glyphs)
      text += glyph.text;
    if (piece.rtl) text.assign(text.rbegin(), text.rend());
    texts.push_back(piece.reading_text.empty() ? text : piece.reading_text);
  }
  return texts;
}

TEST_F(PdfLinePieces, DrawsARightToLeftLineFromItsLastWordOn) {
  const std::vector<TextRun> line = {{"\u05E9\u05DC\u05D5\u05DD world 12 ", false},
                                     {"\u05E2\u05D5\u05DC\u05DD", true}};
  EXPECT_EQ(drawn_order(line, true, fonts()),
            (std::vector<std::u32string>{U"\u05E2\u05D5\u05DC\u05DD", U" ", U"world 12", U" ",
                                         U"\u05E9\u05DC\u05D5\u05DD"}));
  // The same words in a left-to-right paragraph: only the Hebrew runs turn.
  EXPECT_EQ(drawn_order(line, false, fonts()),
            (std::vector<std::u32string>{U"\u05E9\u05DC\u05D5\u05DD", U" world 12 ",
                                         U"\u05E2\u05D5\u05DC\u05DD"}));
}

TEST_F(PdfLinePieces, MirrorsBracketsDrawnRightToLeft) {
  const std::vector<LinePiece> pieces =
      line_pieces({{"\u05D0 (\u05D1)", false}}, false, true, fonts());
  // The embedded face draws the space and brackets; "(" in a right-to-left
  // run is drawn, and mapped, as the glyph of ")".
  bool mirrored_bracket = false;
  for (const LinePiece& piece : pieces)
    for (const PdfGlyph& glyph : piece.glyphs)
      if (!piece.face && piece.reading_text.find(U'(') != std::u32string::npos &&
          glyph.text == U")") {
        EXPECT_TRUE(piece.rtl);
        EXPECT_EQ(glyph.glyph, font_metrics(FontFace::regular).glyph(U')'));
        mirrored_bracket = true;
      }
  EXPECT_TRUE(mirrored_bracket);
}

} // namespace
} // namespace vorma::app::exports
