// A composed meeting document as an A4 PDF: the Markdown parsed as CommonMark
// into headings, paragraphs, list items and gaps, lines broken by the glyph
// advances of the two embedded Noto Sans faces (and of the installed faces
// that draw what they lack), a wordmark on the first page.
//
//   // blocking; run it on the blocking pool
//   auto pdf = render_pdf(title, markdown, *state.installed_fonts);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::exports {

class InstalledFonts;

struct RenderedPdf {
  std::string bytes;
  // Characters left blank because no installed font has them (white space
  // and controls not counted).
  std::size_t undrawn_characters = 0;
};

// The PDF, with `fonts` drawing what the embedded faces lack. Errors:
// "Failed to add Noto Sans Regular: {}", "Failed to add Noto Sans Bold: {}",
// "Failed to save PDF: {}".
Result<RenderedPdf> render_pdf(std::string_view title, std::string_view markdown,
                               InstalledFonts& fonts);

// The width of `text` in millimetres at `size_pt` in the regular or bold face,
// with the installed faces' shaped advances for what those lack (a character
// no face has measures as the missing glyph, glyph 0).
double measure_text(std::string_view text, double size_pt, bool bold, InstalledFonts& fonts);

} // namespace vorma::app::exports
