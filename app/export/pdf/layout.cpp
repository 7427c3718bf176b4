#include "app/export/pdf/layout.h"

#include "app/export/pdf/render_pdf.h"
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

} // namespace

std::vector<Token> tokenize(const std::vector<TextRun>& runs) {
  std::vector<Token> tokens;
  for (const TextRun& run : runs) {
    std::size_t start = 0;
    bool start_white = false;
    for_each_code_point(run.text, [&](char32_t c, std::size_t begin, std::size_t) {
      const bool white = is_white_space(c);
      if (begin == 0) {
        start_white = white;
      } else if (white != start_white) {
        tokens.push_back(Token{run.text.substr(start, begin - start), run.bold, start_white});
        start = begin;
        start_white = white;
      }
    });
    if (start < run.text.size())
      tokens.push_back(Token{run.text.substr(start), run.bold, start_white});
  }
  return tokens;
}

std::vector<Line> break_lines(const std::vector<TextRun>& runs, double size_pt, bool heading,
                              double width_mm) {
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
    const double t = measure_text(token.text, size_pt, heading || token.bold);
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
  cursor.pdf.show_text(cursor.page, bold ? cursor.fonts.bold : cursor.fonts.regular, size_pt,
                       x_mm * kMmToPoint, (kPageHeightMm - baseline_mm) * kMmToPoint, text);
}

void write_block_text(LayoutCursor& cursor, const std::vector<TextRun>& runs, double size_pt,
                      bool heading, double indent_mm) {
  const double line_height = size_pt * kLineSpacing * kPointToMm;
  for (const Line& line : break_lines(runs, size_pt, heading, kTextWidthMm - indent_mm)) {
    ensure_space(cursor, line_height);
    const double baseline = cursor.y + size_pt * kPointToMm;
    double x = kLeftMarginMm + indent_mm;
    for (const TextRun& run : line) {
      const bool bold = heading || run.bold;
      draw_text(cursor, run.text, size_pt, bold, x, baseline);
      x += measure_text(run.text, size_pt, bold);
    }
    cursor.y += line_height;
  }
}

} // namespace vorma::app::exports
