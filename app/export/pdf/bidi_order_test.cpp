// Lines with right-to-left text are drawn in visual order: the pieces of a
// line come out left to right as the bidirectional algorithm places them.
#include "app/export/pdf/bidi_order.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/export/pdf/font_metrics.h"
#include "app/export/pdf/testing/shared_installed_fonts.h"
#include "app/export/pdf/text_runs.h"
#include "app/export/pdf/utf8_text.h"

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

// A speaker's name before their words is isolated: the words decide, and the
// name only where they have no strong letter.
TEST(PdfBidiOrder, TakesTheDirectionFromTheTextAfterAnIsolatedOpening) {
  struct Case {
    std::u32string text;
    std::size_t isolate;
    bool rtl;
  };
  const Case cases[] = {
      {U"דוד [00:00]: We ship", 3, false},
      {U"דוד [00:00]: We ship", 0, true},
      {U"John [00:00]: שלום.", 4, true},
      {U"John [00:00]: שלום.", 0, false},
      {U"דוד [00:00]: 123", 3, true}, // no strong letter in the words
      {U"John [00:00]: 123", 4, false},
      {U"John", 4, false},
      {U"דוד", 99, true}, // an isolate past the end is the whole text
      {U"", 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(paragraph_is_rtl(c.text, c.isolate), c.rtl)
        << c.isolate << " " << static_cast<unsigned>(c.text.empty() ? 0 : c.text[0]);
}

// The isolate is resolved by its own first strong letter and counts as one
// neutral for the rest of the line, as FSI and PDI around it would.
TEST(PdfBidiOrder, ResolvesTheOpeningAsAFirstStrongIsolate) {
  using Levels = std::vector<std::uint8_t>;
  // "דוד: ok" left to right: the name runs right to left, the colon and the words do not.
  EXPECT_EQ(embedding_levels(U"דוד: ok", false, 3), (Levels{1, 1, 1, 0, 0, 0, 0}));
  // "Jo: שלום." right to left: the name left to right, the full stop at the end of the words.
  EXPECT_EQ(embedding_levels(U"Jo: של.", true, 2), (Levels{2, 2, 1, 1, 1, 1, 1}));
  // Without the isolate the colon after a Hebrew name in a Hebrew line is
  // Hebrew's, and stays so with it.
  EXPECT_EQ(embedding_levels(U"ד: ש", true, 1)[1], 1);
  // A number after the isolated name follows the paragraph, not the name.
  const Levels after_hebrew_name = embedding_levels(U"ד 12 ok", false, 1);
  EXPECT_EQ(after_hebrew_name[2], 0);
  EXPECT_EQ(embedding_levels(U"ד 12 ok", false, 0)[2], 2);
}

// The line layout draws such characters without asking FriBidi, so none of
// them may move text off level 0: neither itself (a right-to-left letter or an
// Arabic number) nor the letter after it (an embedding, override or isolate).
TEST(PdfBidiOrder, CharactersThatStayLeftToRightKeepALineAtLevelZero) {
  std::u32string all;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (!stays_left_to_right(c)) continue;
    all += c;
    const std::u32string pair = {c, U'a'};
    EXPECT_EQ(embedding_levels(pair, false), (std::vector<std::uint8_t>{0, 0}))
        << std::hex << static_cast<unsigned>(c);
  }
  ASSERT_GT(all.size(), 0x500u);
  EXPECT_FALSE(paragraph_is_rtl(all));
  const std::vector<std::uint8_t> levels = embedding_levels(all, false);
  EXPECT_EQ(std::count(levels.begin(), levels.end(), 0), static_cast<long>(all.size()));
}

class PdfLinePieces : public SharedInstalledFonts {};

// Each piece's text in reading order, the pieces left to right as drawn.
std::vector<std::u32string> drawn_order(const std::vector<TextRun>& line, bool rtl,
                                        InstalledFonts& fonts, std::size_t isolate = 0) {
  std::vector<std::u32string> texts;
  for (const LinePiece& piece : line_pieces(line, false, rtl, fonts, isolate)) {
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

// A transcript line whose speaker's name runs the other way from its words:
// the name stays where its line starts, and the words keep their order.
TEST_F(PdfLinePieces, DrawsAnIsolatedNameAtTheStartOfItsWords) {
  const std::u32string name = U"שרה"; // Sarah
  const std::vector<TextRun> english = {{"שרה [00:00]:", true}, {" We ship (UTC).", false}};
  EXPECT_EQ(drawn_order(english, false, fonts(), 3),
            (std::vector<std::u32string>{name, U" [00:00]:", U" We ship (UTC)."}));
  const std::vector<TextRun> hebrew = {{"John [00:00]:", true}, {" שלום עולם.", false}};
  // Right to left: the full stop ends the words at the left, the name starts at the right.
  const std::vector<std::u32string> drawn = drawn_order(hebrew, true, fonts(), 4);
  ASSERT_GE(drawn.size(), 3u);
  EXPECT_EQ(drawn.front(), U".");
  EXPECT_EQ(drawn.back(), U"John");
}

// A line in one direction throughout is drawn as it was without the isolate.
TEST_F(PdfLinePieces, AnIsolatedNameInTheLinesOwnDirectionChangesNothingDrawn) {
  struct Case {
    std::vector<TextRun> line;
    bool rtl;
    std::size_t name;
  };
  const Case cases[] = {
      {{{"שרה [01:02]:", true}, {" שלום (א).", false}}, true, 3},
      {{{"سارة:", true}, {" مرحبا 12.", false}}, true, 4},
      {{{"Ana [00:02]:", true}, {" Hi (there), 12.", false}}, false, 3},
      {{{"Ana Lee:", true}, {" été — ok", false}}, false, 7},
  };
  const auto glyphs = [&](const Case& c, std::size_t isolate) {
    std::vector<std::pair<std::uint16_t, double>> drawn;
    for (const LinePiece& piece : line_pieces(c.line, false, c.rtl, fonts(), isolate))
      for (const PdfGlyph& glyph : piece.glyphs)
        drawn.emplace_back(glyph.glyph, glyph.advance);
    return drawn;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.front().text);
    EXPECT_EQ(glyphs(c, c.name), glyphs(c, 0));
  }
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

// A line the embedded faces draw whole is cut without the bidi and face
// lookups; its pieces are the ones those lookups give the same runs beside
// text that needs them.
TEST_F(PdfLinePieces, ALineTheEmbeddedFacesDrawIsCutAsItIsBesideOtherText) {
  const std::vector<TextRun> latin = {{"Hello, w\u00F6rld \u2014 \u201Cquoted\u201D\u2026 ", false},
                                      {"", true},
                                      {"bold \u03A9\u03BC\u03AD\u03B3\u03B1 \u0416", true},
                                      {" e\u0301 \u2022 12,5 ", false}};
  for (const TextRun& run : latin)
    for_each_code_point(run.text, [&](char32_t c, std::size_t, std::size_t) {
      ASSERT_TRUE(stays_left_to_right(c));
      for (FontFace face : {FontFace::regular, FontFace::bold})
        ASSERT_NE(font_metrics(face).glyph(c), 0) << std::hex << static_cast<unsigned>(c);
    });
  std::vector<TextRun> mixed = latin;
  mixed.push_back({"\u05E9\u05DC\u05D5\u05DD", false});
  for (bool heading : {false, true}) {
    SCOPED_TRACE(heading ? "heading" : "body");
    const std::vector<LinePiece> alone = line_pieces(latin, heading, false, fonts());
    const std::vector<LinePiece> beside = line_pieces(mixed, heading, false, fonts());
    ASSERT_EQ(alone.size(), 3u) << "one piece per run with text";
    ASSERT_EQ(beside.size(), alone.size() + 1);
    for (std::size_t i = 0; i < alone.size(); ++i) {
      SCOPED_TRACE(i);
      const LinePiece &a = alone[i], &b = beside[i];
      EXPECT_EQ(a.face, b.face);
      EXPECT_EQ(a.bold, b.bold);
      EXPECT_EQ(a.rtl, b.rtl);
      EXPECT_EQ(a.reading_text, b.reading_text);
      EXPECT_EQ(a.undrawn, b.undrawn);
      EXPECT_EQ(a.width_em, b.width_em);
      ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
      for (std::size_t g = 0; g < a.glyphs.size(); ++g) {
        EXPECT_EQ(a.glyphs[g].glyph, b.glyphs[g].glyph);
        EXPECT_EQ(a.glyphs[g].advance, b.glyphs[g].advance);
        EXPECT_EQ(a.glyphs[g].x_offset, b.glyphs[g].x_offset);
        EXPECT_EQ(a.glyphs[g].y_offset, b.glyphs[g].y_offset);
        EXPECT_EQ(a.glyphs[g].text, b.glyphs[g].text);
      }
    }
    EXPECT_TRUE(beside.back().rtl);
  }
}

} // namespace
} // namespace vorma::app::exports
