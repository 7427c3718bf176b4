// A small PDF writer: A4 pages, each with its one "Layer 1" optional content
// group, TrueType fonts embedded (whole, or as a subset of the glyphs drawn)
// as Type0/CIDFontType2 with Identity-H glyph strings, a ToUnicode map so the
// text can be extracted, positioned text and shaped glyph runs, and stroked
// lines. Positions are PDF points from the bottom-left corner.
//
//   PdfWriter pdf("Weekly sync");
//   VORMA_ASSIGN_OR_RETURN(PdfFontRef font, pdf.add_font(ttf, metrics));
//   pdf.show_text(pdf.first_page(), font, 11, 56.7, 785.2, "Hello");
//   VORMA_ASSIGN_OR_RETURN(std::string bytes, pdf.save(std::chrono::system_clock::now()));
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/export/pdf/font_metrics.h"
#include "vorma-core/error.h"

namespace vorma::app::exports {

using PdfPageRef = std::size_t;
using PdfFontRef = std::size_t;

struct Rgb {
  double r = 0, g = 0, b = 0;
};

// One glyph of a shaped run, in thousandths of an em.
struct PdfGlyph {
  std::uint16_t glyph = 0; // 0 draws nothing but still advances
  double advance = 0;      // how far the pen moves after it
  double x_offset = 0, y_offset = 0;
  // The characters it stands for, for copying and search (several for a
  // ligature); empty for the later glyphs of a cluster.
  std::u32string text;
};

struct FontEmbedding {
  int face_index = 0; // the face inside a collection (.ttc)
  // Only the glyphs drawn are embedded (glyph numbers kept), the way to
  // carry a large face such as a CJK one; the file may then be a collection.
  bool subset = false;
};

class PdfWriter {
public:
  // A document with `title` in its information and one empty A4 page.
  explicit PdfWriter(std::string title);

  PdfPageRef first_page() const { return 0; }
  // A new empty A4 page with its own layer, after the last one.
  PdfPageRef add_page();
  std::size_t page_count() const { return pages_.size(); }

  // Embeds a TrueType file; `ttf` and `metrics` (describing the face) must
  // outlive the writer.
  Result<PdfFontRef> add_font(std::span<const unsigned char> ttf, const FontMetrics& metrics,
                              FontEmbedding embedding = {});

  // One text object: `text` shown with its glyphs from `font`'s character map
  // at (x, y); a character the font has no glyph for draws nothing and leaves
  // a blank as wide as the missing glyph.
  void show_text(PdfPageRef page, PdfFontRef font, double size_pt, double x, double y,
                 std::string_view text);
  // One text object of shaped glyphs from (x, y), in drawing order. Where
  // the font's character map cannot give back `reading_text` from these
  // glyphs (a cluster of several glyphs, vowel signs drawn before their
  // consonant or moved onto their letter, a glyph that stood for other text
  // elsewhere), the text is attached for extraction to read instead.
  // `right_to_left` glyphs stand in visual order, and so does their attached
  // text: readers turn visually ordered right-to-left text around themselves.
  void show_glyphs(PdfPageRef page, PdfFontRef font, double size_pt, double x, double y,
                   std::span<const PdfGlyph> glyphs, std::u32string_view reading_text = {},
                   bool right_to_left = false);
  void set_stroke_colour(PdfPageRef page, Rgb colour);
  void set_line_width(PdfPageRef page, double width_pt);
  void stroke_line(PdfPageRef page, double x1, double y1, double x2, double y2);

  // The file, with `now` as its creation and modification time (UTC).
  Result<std::string> save(std::chrono::system_clock::time_point now) const;

private:
  struct Font {
    std::span<const unsigned char> ttf;
    const FontMetrics* metrics = nullptr;
    FontEmbedding embedding;
    // glyph -> the first characters drawn with it (empty while it has only
    // been a cluster's later glyph)
    std::map<std::uint16_t, std::u32string> used;
  };
  std::string title_;
  std::vector<std::string> pages_; // each page's content operators
  std::vector<Font> fonts_;
};

} // namespace vorma::app::exports
