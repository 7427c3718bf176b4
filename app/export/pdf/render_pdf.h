// A composed meeting document as an A4 PDF: the Markdown parsed as CommonMark
// into headings, paragraphs, list items and gaps, lines broken by the glyph
// advances of the two embedded Noto Sans faces, a wordmark on the first page.
//
//   auto bytes = render_pdf(title, markdown);   // blocking; run it on the blocking pool
#pragma once

#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::exports {

// The PDF bytes. Errors: "Failed to add Noto Sans Regular: {}", "Failed to
// add Noto Sans Bold: {}", "Failed to save PDF: {}".
Result<std::string> render_pdf(std::string_view title, std::string_view markdown);

// The width of `text` in millimetres at `size_pt` in the regular or bold face
// (a character without a glyph measures as glyph 0).
double measure_text(std::string_view text, double size_pt, bool bold);

} // namespace vorma::app::exports
