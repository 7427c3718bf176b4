#include "app/export/pdf/layout.h"

#include <algorithm>
#include <optional>

#include "app/export/pdf/bidi_order.h"
#include "app/export/pdf/installed_fonts.h"
#include "app/export/pdf/render_pdf.h"
#include "app/export/pdf/text_runs.h"
#include "app/export/pdf/utf8_text.h"

namespace vorma::app::exports {
namespace {

// Removes the line's trailing white space (the width bookkeeping ends with
// the line, so only the text changes).
void trim_line_end(Line& line) {
  while (!line.empty()) {
    std::string& text = line.back().text;
    const std::size_t end = trimmed_end(text);
    if (end == text.size()) return;
    if (end > 0) {
      text.resize(end);
      return;
    }
    line.pop_back();
  }
}

// The document's font for a piece: an installed face is added on first use,
// as a subset of the glyphs drawn with it.
std::optional<PdfFontRef> piece_font(LayoutCursor& cursor, const LinePiece& piece) {
  if (!piece.face) return piece.bold ? cursor.fonts.bold : cursor.fonts.regular;
  auto& installed = cursor.fonts.installed;
  if (auto it = installed.find(piece.face); it != installed.end()) return it->second;
  auto added = cursor.pdf.add_font(piece.face->file(), piece.face->metrics(),
                                   FontEmbedding{piece.face->index(), /*subset=*/true});
  if (!added) return std::nullopt;
  installed.emplace(piece.face, *added);
  return *added;
}

std::size_t drawn_characters(const LinePiece& piece) {
  std::size_t count = 0;
  for (const PdfGlyph& glyph : piece.glyphs)
    for (char32_t c : glyph.text)
      count += is_white_space(c) ? 0 : 1;
  return count;
}

// Draws `line` from x_mm in visual order, its first `isolate` characters an
// isolate of their own; returns the x after it.
double draw_line(LayoutCursor& cursor, const Line& line, double size_pt, bool heading,
                 bool rtl_paragraph, double x_mm, double baseline_mm, std::size_t isolate = 0) {
  const double y_pt = (kPageHeightMm - baseline_mm) * kMmToPoint;
  for (const LinePiece& piece :
       line_pieces(line, heading, rtl_paragraph, cursor.installed_fonts, isolate)) {
    cursor.undrawn += piece.undrawn;
    if (auto font = piece_font(cursor, piece))
      cursor.pdf.show_glyphs(cursor.page, *font, size_pt, x_mm * kMmToPoint, y_pt, piece.glyphs,
                             piece.reading_text, piece.rtl);
    else
      cursor.undrawn += drawn_characters(piece); // a face the document would not take
    x_mm += size_pt * piece.width_em * kPointToMm;
  }
  return x_mm;
}

std::u32string block_text(const std::vector<TextRun>& runs) {
  std::u32string text;
  for (const TextRun& run : runs)
    for_each_code_point(run.text, [&](char32_t c, std::size_t, std::size_t) { text += c; });
  return text;
}

// Whether `text` is a time stamp as transcript lines carry it ("04:12", "125:03").
bool is_stamp(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ':' || (c >= '0' && c <= '9'); }) &&
         text.find(':', colon + 1) == std::string_view::npos;
}

// How many characters at the start of `line` belong to the speaker's name,
// of which `name_left` characters other than white space are still to come
// (line breaks drop only white space); counts them off.
std::size_t take_name(const Line& line, std::size_t& name_left) {
  std::size_t taken = 0;
  for (const TextRun& run : line) {
    all_code_points(run.text, [&](char32_t c, std::size_t, std::size_t) {
      if (name_left == 0) return false;
      ++taken;
      if (!is_white_space(c)) --name_left;
      return true;
    });
    if (name_left == 0) break;
  }
  return taken;
}

} // namespace

std::vector<Token> tokenize(const std::vector<TextRun>& runs) {
  std::vector<Token> tokens;
  for (const TextRun& run : runs) {
    std::size_t start = 0;
    bool start_white = false;
    char32_t previous = 0;
    for_each_code_point(run.text, [&](char32_t c, std::size_t begin, std::size_t) {
      const bool white = is_white_space(c);
      if (begin == 0) {
        start_white = white;
      } else if (white != start_white || (!white && breaks_between(previous, c))) {
        tokens.push_back(Token{run.text.substr(start, begin - start), run.bold, start_white});
        start = begin;
        start_white = white;
      }
      previous = c;
    });
    if (start < run.text.size())
      tokens.push_back(Token{run.text.substr(start), run.bold, start_white});
  }
  return tokens;
}

std::vector<Line> break_lines(const std::vector<TextRun>& runs, double size_pt, bool heading,
                              double width_mm, InstalledFonts& fonts) {
  std::vector<Line> lines;
  Line line;
  double width = 0;
  const auto close_line = [&] {
    trim_line_end(line);
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
    width = 0;
  };
  for (const Token& token : tokenize(runs)) {
    const double t = measure_text(token.text, size_pt, heading || token.bold, fonts);
    if (width + t > width_mm && !line.empty()) {
      close_line();
      if (token.white_space) continue;
      push_run(line, token.text, token.bold);
      width = t;
    } else {
      push_run(line, token.text, token.bold);
      width += t;
    }
  }
  close_line();
  return lines;
}

void ensure_space(LayoutCursor& cursor, double needed_mm) {
  if (cursor.y + needed_mm <= kBottomLimitMm) return;
  cursor.page = cursor.pdf.add_page();
  cursor.y = kTopMm;
}

void draw_text(LayoutCursor& cursor, std::string_view text, double size_pt, bool bold, double x_mm,
               double baseline_mm) {
  const Line line = {TextRun{std::string(text), bold}};
  draw_line(cursor, line, size_pt, false, paragraph_is_rtl(block_text(line)), x_mm, baseline_mm);
}

std::size_t speaker_name_length(const std::vector<TextRun>& runs) {
  if (runs.size() < 2 || !runs.front().bold) return 0;
  std::string_view label = runs.front().text;
  if (!label.ends_with(':')) return 0;
  label.remove_suffix(1);
  if (const auto open = label.rfind(" [");
      open != std::string_view::npos && label.ends_with(']') &&
      is_stamp(label.substr(open + 2, label.size() - open - 3)))
    label = label.substr(0, open);
  std::size_t length = 0;
  bool shows = false;
  for_each_code_point(label, [&](char32_t c, std::size_t, std::size_t) {
    ++length;
    shows = shows || !is_white_space(c);
  });
  return shows ? length : 0;
}

void write_block_text(LayoutCursor& cursor, const std::vector<TextRun>& runs, double size_pt,
                      bool heading, double indent_mm) {
  const double line_height = size_pt * kLineSpacing * kPointToMm;
  const std::u32string text = block_text(runs);
  // A speaker's name is an isolate: the words after it give the direction.
  const std::size_t name = heading ? 0 : speaker_name_length(runs);
  const bool rtl = paragraph_is_rtl(text, name);
  std::size_t name_left = static_cast<std::size_t>(
      std::count_if(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(name),
                    [](char32_t c) { return !is_white_space(c); }));
  for (const Line& line :
       break_lines(runs, size_pt, heading, kTextWidthMm - indent_mm, cursor.installed_fonts)) {
    ensure_space(cursor, line_height);
    const double baseline = cursor.y + size_pt * kPointToMm;
    draw_line(cursor, line, size_pt, heading, rtl, kLeftMarginMm + indent_mm, baseline,
              take_name(line, name_left));
    cursor.y += line_height;
  }
}

} // namespace vorma::app::exports
