// Reads a QR code image back as a phone's camera would: the SVG drawn to PNG
// by rsvg-convert, then decoded by zbarimg (both installed by scripts/setup
// for the tests). The decoded text, or a line saying which tool failed.
//
//   EXPECT_EQ(testing::read_qr_svg(offer.qr_svg), offer.payload);
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::sync::testing {

inline std::string read_qr_svg(const std::string& svg) {
  vorma::testing::TempFolder dir("vorma-qr");
  const auto svg_path = dir.path() / "code.svg";
  const auto png_path = dir.path() / "code.png";
  vorma::testing::write_file(svg_path, svg);
  const std::string render =
      "rsvg-convert -o '" + png_path.string() + "' '" + svg_path.string() + "' 2>&1";
  if (std::system(render.c_str()) != 0) return "rsvg-convert failed";
  // zbarimg complains on standard error when there is no system bus; only its text counts.
  const std::string decode = "zbarimg --raw -q '" + png_path.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(decode.c_str(), "r");
  if (!pipe) return "zbarimg did not start";
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    out.append(buffer, n);
  if (::pclose(pipe) != 0) return "zbarimg found no code";
  // zbarimg ends each symbol's text with a newline.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

} // namespace vorma::app::sync::testing
