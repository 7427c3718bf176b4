#include "app/export/pdf/render_pdf.h"

#include <chrono>

#include "app/export/pdf/embedded_fonts.h"
#include "app/export/pdf/font_metrics.h"
#include "app/export/pdf/layout.h"
#include "app/export/pdf/markdown_blocks.h"
#include "app/export/pdf/pdf_writer.h"
#include "app/export/pdf/text_runs.h"

namespace vorma::app::exports {
namespace {

constexpr double kBodySizePt = 11;
constexpr double kWordmarkSizePt = 12;
constexpr double kParagraphAfterMm = 1.9404;
constexpr double kListItemAfterMm = 1.16424;
constexpr double kGapMm = 3.8808;
constexpr double kHeadingAtTopMm = 20.1;
constexpr double kListStepMm = 5;
constexpr double kBulletTextOffsetMm = 4;
constexpr Rgb kWordmarkUnderline{0.859, 0.153, 0.467};

constexpr double kTaskBoxMm = 2.6;
constexpr double kTaskStrokePt = 0.5;

// A task's box in the bullet's place, resting on the first line's baseline;
// a done task's box holds a tick.
void draw_task_box(LayoutCursor& cursor, TaskMark mark, double x_mm, double baseline_mm) {
  PdfWriter& pdf = cursor.pdf;
  const auto line = [&](double x1, double y1, double x2, double y2) {
    pdf.stroke_line(cursor.page, x1 * kMmToPoint, (kPageHeightMm - y1) * kMmToPoint,
                    x2 * kMmToPoint, (kPageHeightMm - y2) * kMmToPoint);
  };
  const double left = x_mm, right = x_mm + kTaskBoxMm;
  const double bottom = baseline_mm, top = baseline_mm - kTaskBoxMm;
  pdf.set_line_width(cursor.page, kTaskStrokePt);
  line(left, bottom, right, bottom);
  line(right, bottom, right, top);
  line(right, top, left, top);
  line(left, top, left, bottom);
  if (mark == TaskMark::done) {
    line(left + 0.5, top + 1.4, left + 1.1, bottom - 0.5);
    line(left + 1.1, bottom - 0.5, right - 0.4, top + 0.5);
  }
}

double heading_size(int level) { return level == 1 ? 20 : level == 2 ? 15 : 13; }

// "vorma" in bold with an underline as wide as the word, first page only.
void draw_wordmark(LayoutCursor& cursor) {
  PdfWriter& pdf = cursor.pdf;
  const double baseline_from_bottom_mm = 281;
  const double underline_from_bottom_mm = 280;
  draw_text(cursor, "vorma", kWordmarkSizePt, true, kLeftMarginMm,
            kPageHeightMm - baseline_from_bottom_mm);
  const double width_mm = measure_text("vorma", kWordmarkSizePt, true, cursor.installed_fonts);
  pdf.set_stroke_colour(cursor.page, kWordmarkUnderline);
  pdf.set_line_width(cursor.page, 0.6);
  pdf.stroke_line(cursor.page, kLeftMarginMm * kMmToPoint, underline_from_bottom_mm * kMmToPoint,
                  (kLeftMarginMm + width_mm) * kMmToPoint, underline_from_bottom_mm * kMmToPoint);
  pdf.set_stroke_colour(cursor.page, Rgb{0, 0, 0});
}

void place_block(LayoutCursor& cursor, const PdfBlock& block) {
  switch (block.kind) {
  case BlockKind::heading: {
    const double size = heading_size(block.level);
    if (cursor.y > kHeadingAtTopMm) cursor.y += 0.6 * size * kPointToMm;
    write_block_text(cursor, block.runs, size, true, 0);
    cursor.y += 0.4 * size * kPointToMm;
    return;
  }
  case BlockKind::paragraph:
    write_block_text(cursor, block.runs, kBodySizePt, false, 0);
    cursor.y += kParagraphAfterMm;
    return;
  case BlockKind::list_item: {
    // The bullet and the first line ask for the same space, so they share a page and a baseline.
    const double marker_mm = kListStepMm * block.depth + kListStepMm;
    ensure_space(cursor, kBodySizePt * kLineSpacing * kPointToMm);
    const double baseline_mm = cursor.y + kBodySizePt * kPointToMm;
    if (block.task == TaskMark::none)
      draw_text(cursor, "\u2022", kBodySizePt, false, kLeftMarginMm + marker_mm, baseline_mm);
    else
      draw_task_box(cursor, block.task, kLeftMarginMm + marker_mm, baseline_mm);
    write_block_text(cursor, block.runs, kBodySizePt, false, marker_mm + kBulletTextOffsetMm);
    cursor.y += kListItemAfterMm;
    return;
  }
  case BlockKind::gap: cursor.y += kGapMm; return;
  }
}

} // namespace

double measure_text(std::string_view text, double size_pt, bool bold, InstalledFonts& fonts) {
  return size_pt * text_width_em(text, bold, fonts) * kPointToMm;
}

Result<RenderedPdf> render_pdf(std::string_view title, std::string_view markdown,
                               InstalledFonts& fonts) {
  PdfWriter pdf{std::string(title)};
  auto regular = pdf.add_font(noto_sans_ttf(FontFace::regular), font_metrics(FontFace::regular));
  if (!regular) return fail("Failed to add Noto Sans Regular: {}", regular.error().message);
  auto bold = pdf.add_font(noto_sans_ttf(FontFace::bold), font_metrics(FontFace::bold));
  if (!bold) return fail("Failed to add Noto Sans Bold: {}", bold.error().message);

  LayoutCursor cursor{pdf, fonts, PdfFonts{*regular, *bold}, pdf.first_page()};
  draw_wordmark(cursor);
  for (const PdfBlock& block : markdown_blocks(markdown))
    place_block(cursor, block);

  auto bytes = pdf.save(std::chrono::system_clock::now());
  if (!bytes) return fail("Failed to save PDF: {}", bytes.error().message);
  return RenderedPdf{std::move(*bytes), cursor.undrawn};
}

} // namespace vorma::app::exports
