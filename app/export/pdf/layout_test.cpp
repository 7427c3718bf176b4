#include "app/export/pdf/layout.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "app/export/pdf/font_metrics.h"
#include "app/export/pdf/render_pdf.h"
#include "app/export/pdf/testing/shared_installed_fonts.h"

namespace vorma::app::exports {
namespace {

TEST(PdfFontMetrics, ReadsTheEmbeddedFaces) {
  const FontMetrics& regular = font_metrics(FontFace::regular);
  const FontMetrics& bold = font_metrics(FontFace::bold);
  // Printed so that a change of Debian's font files shows in the test log.
  std::printf("NotoSans-Regular: %u units per em, glyph 0 advances %u\n", regular.units_per_em,
              regular.advance(0));
  std::printf("NotoSans-Bold: %u units per em, glyph 0 advances %u\n", bold.units_per_em,
              bold.advance(0));
  EXPECT_EQ(regular.postscript_name, "NotoSans-Regular");
  EXPECT_EQ(bold.postscript_name, "NotoSans-Bold");
  EXPECT_GT(regular.units_per_em, 0u);
  EXPECT_NE(regular.glyph(U'a'), 0);
  EXPECT_NE(regular.glyph(U'\u2022'), 0); // the list bullet
  EXPECT_EQ(regular.glyph(U'\u4E2D'), 0); // no CJK in Noto Sans
  EXPECT_EQ(&font_metrics(FontFace::regular), &regular) << "parsed once";
}

TEST(PdfFontMetrics, RejectsBytesThatAreNoFont) {
  const unsigned char junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
  EXPECT_FALSE(parse_font_metrics(junk).has_value());
}

class PdfMeasureText : public SharedInstalledFonts {};
class PdfBreakLines : public SharedInstalledFonts {};

TEST_F(PdfMeasureText, SumsAdvancesWithGlyphZeroForMissingCharacters) {
  for (bool bold : {false, true}) {
    const FontMetrics& face = font_metrics(bold ? FontFace::bold : FontFace::regular);
    const auto em_mm = [&](std::uint32_t units, double size) {
      return size * (static_cast<double>(units) / face.units_per_em) * kPointToMm;
    };
    EXPECT_EQ(measure_text("", 11, bold, fonts()), 0);
    EXPECT_DOUBLE_EQ(measure_text("Ab", 11, bold, fonts()),
                     em_mm(face.advance(face.glyph(U'A')) + face.advance(face.glyph(U'b')), 11));
    // Characters no installed font has, a line feed: each measures as the missing glyph.
    EXPECT_DOUBLE_EQ(measure_text("\U0010FFFD\U0010FFFC\n", 20, bold, fonts()),
                     em_mm(3 * face.advance(0), 20));
  }
  EXPECT_GT(measure_text("bold", 11, true, fonts()), measure_text("bold", 11, false, fonts()));
}

TEST(PdfTokenize, CutsRunsAtWhiteSpaceBoundaries) {
  const std::vector<TextRun> runs = {{"  one two", false}, {"three\u00A0\u3000four ", true}};
  EXPECT_EQ(tokenize(runs), (std::vector<Token>{{"  ", false, true},
                                                {"one", false, false},
                                                {" ", false, true},
                                                {"two", false, false},
                                                {"three", true, false},
                                                {"\u00A0\u3000", true, true},
                                                {"four", true, false},
                                                {" ", true, true}}));
  EXPECT_TRUE(tokenize({}).empty());
}

// The widths the line breaker adds up, token by token.
double tokens_width(InstalledFonts& fonts, std::initializer_list<std::string_view> tokens,
                    double size = 11) {
  double width = 0;
  for (std::string_view token : tokens)
    width += measure_text(token, size, false, fonts);
  return width;
}

TEST_F(PdfBreakLines, AFullLineFitsExactlyAndOneMoreCharacterWraps) {
  const std::vector<TextRun> runs = {{"alpha beta gamma", false}};
  const double exact = tokens_width(fonts(), {"alpha", " ", "beta", " ", "gamma"});
  EXPECT_EQ(break_lines(runs, 11, false, exact, fonts()),
            (std::vector<Line>{{{"alpha beta gamma", false}}}));

  // One character more than fits: the last word moves and the space before
  // it, now at the end of the first line, is trimmed.
  const std::vector<TextRun> longer = {{"alpha beta gammas", false}};
  EXPECT_EQ(break_lines(longer, 11, false, exact, fonts()),
            (std::vector<Line>{{{"alpha beta", false}}, {{"gammas", false}}}));
}

TEST_F(PdfBreakLines, DropsTheSpaceThatWouldStartALine) {
  const double width = tokens_width(fonts(), {"alpha", " ", "beta"});
  const std::vector<TextRun> runs = {{"alpha beta", false}, {" gamma", true}};
  EXPECT_EQ(break_lines(runs, 11, false, width, fonts()),
            (std::vector<Line>{{{"alpha beta", false}}, {{"gamma", true}}}));
}

TEST_F(PdfBreakLines, TrimsTrailingWhiteSpaceAcrossRuns) {
  const std::vector<TextRun> runs = {{"word  ", false}, {" ", true}, {"\t", false}};
  EXPECT_EQ(break_lines(runs, 11, false, 170, fonts()), (std::vector<Line>{{{"word", false}}}));
  EXPECT_TRUE(break_lines({{"   ", false}}, 11, false, 170, fonts()).empty());
}

TEST_F(PdfBreakLines, KeepsAWordWiderThanTheLineWhole) {
  const std::string word(120, 'W');
  ASSERT_GT(measure_text(word, 11, false, fonts()), 170);
  const std::vector<TextRun> runs = {{"short " + word + " end", false}};
  EXPECT_EQ(break_lines(runs, 11, false, 170, fonts()),
            (std::vector<Line>{{{"short", false}}, {{word, false}}, {{"end", false}}}));
}

TEST_F(PdfBreakLines, MeasuresAHeadingInTheBoldFace) {
  // Fits in the regular face, not in the bold one.
  const std::vector<TextRun> runs = {{"alpha beta", false}};
  const double regular = tokens_width(fonts(), {"alpha", " ", "beta"}, 20);
  ASSERT_GT(measure_text("alpha beta", 20, true, fonts()), regular);
  EXPECT_EQ(break_lines(runs, 20, false, regular, fonts()).size(), 1u);
  EXPECT_EQ(break_lines(runs, 20, true, regular, fonts()).size(), 2u);
}

// A transcript line opens with its speaker's name in bold, then an optional
// time and a colon; the name is what is drawn in its own direction.
TEST(PdfSpeakerName, IsTheBoldOpeningBeforeItsTimeAndColon) {
  struct Case {
    std::vector<TextRun> runs;
    std::size_t length;
  };
  const Case cases[] = {
      {{{"Ana [00:02]:", true}, {" Hi", false}}, 3},
      {{{"Ana Lee [125:03]:", true}, {" Hi", false}}, 7},
      {{{"\u05E9\u05E8\u05D4:", true}, {" Hi", false}}, 3},
      {{{"On screen [01:00]:", true}, {" text", false}}, 9},
      {{{"Dr. No: [x]:", true}, {" Hi", false}}, 11}, // no time: all but the colon
      {{{"Ana [later]:", true}, {" Hi", false}}, 11},
      {{{"Ana [00:02]", true}, {": Hi", false}}, 0}, // the colon outside the bold run
      {{{"Ana", true}, {" Hi", false}}, 0},
      {{{"Ana:", false}, {" Hi", true}}, 0},
      {{{"Ana [00:02]:", true}}, 0}, // no words after it
      {{{" [00:02]:", true}, {" Hi", false}}, 0},
      {{{":", true}, {" Hi", false}}, 0},
      {{}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(speaker_name_length(c.runs), c.length) << (c.runs.empty() ? "" : c.runs[0].text);
}

TEST(PdfEnsureSpace, StartsANewPageOnlyPastTheBottomLimit) {
  PdfWriter pdf("t");
  InstalledFonts installed;
  LayoutCursor cursor{pdf, installed, {}, pdf.first_page()};
  cursor.y = 270;
  ensure_space(cursor, 7); // exactly at the limit
  EXPECT_EQ(cursor.page, 0u);
  EXPECT_EQ(cursor.y, 270);
  ensure_space(cursor, 7.01);
  EXPECT_EQ(cursor.page, 1u);
  EXPECT_EQ(cursor.y, kTopMm);
  EXPECT_EQ(pdf.page_count(), 2u);
}

} // namespace
} // namespace vorma::app::exports
