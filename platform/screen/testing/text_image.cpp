/*
 * Draws lines of text with cairo and returns them as tightly packed RGBA with straight alpha. The
 * text is measured on a throwaway surface first, because the final size depends on the widest
 * line. Both contexts go through the same font setup, or the measured widths would not fit the
 * drawn text. Paper is painted before the glyphs, and the finished pixels are then converted one
 * by one.
 */
#include "platform/screen/testing/text_image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace vorma::screen::testing {

RgbaImage render_text_image(const std::vector<std::string>& lines, const TextStyle& style) {
  const auto setup = [&](cairo_t* cr) {
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, style.font_px);
  };
  // Measure on a scratch surface first.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* measure = cairo_create(scratch);
  setup(measure);
  double widest = 0;
  for (const auto& line : lines) {
    cairo_text_extents_t extents;
    cairo_text_extents(measure, line.c_str(), &extents);
    // The advance includes spaces at the ends of a line, which the ink extents leave out. An empty
    // line gives 0, so blank paper is still two margins wide.
    widest = std::max(widest, extents.x_advance);
  }
  cairo_destroy(measure);
  cairo_surface_destroy(scratch);

  // With the default 40 px font a line takes 60 px and the margin is 40, so two lines give a
  // height of 2 * 60 + 2 * 40 = 200.
  const double line_height = style.font_px * 1.5;
  const double margin = style.font_px;
  const int width = static_cast<int>(std::ceil(widest + 2 * margin));
  const int height = static_cast<int>(std::ceil(line_height * lines.size() + 2 * margin));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  setup(cr);
  cairo_set_source_rgba(cr, style.paper[0] / 255.0, style.paper[1] / 255.0, style.paper[2] / 255.0,
                        style.transparent ? 0.0 : 1.0);
  // SOURCE stores the paper with its own alpha instead of blending it; OVER then lets the soft
  // glyph edges mix with the paper.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgb(cr, style.ink[0] / 255.0, style.ink[1] / 255.0, style.ink[2] / 255.0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Cairo places text by its baseline, hence the extra font_px: at 40 px the first two baselines
    // are at 80 and 140.
    cairo_move_to(cr, margin, margin + line_height * i + style.font_px);
    cairo_show_text(cr, lines[i].c_str());
  }
  cairo_destroy(cr);
  // Cairo requires a flush before the pixel memory is read directly.
  cairo_surface_flush(surface);

  // Cairo's ARGB32 is premultiplied, one native-endian word per pixel.
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.pixels.reserve(static_cast<std::size_t>(width) * height * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    // Rows are found by stride, since cairo may pad them beyond width * 4 bytes.
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t argb = row[x];
      const std::uint32_t a = argb >> 24;
      // Divides by alpha with rounding: c = 64 at a = 128 gives (64 * 255 + 64) / 128 = 128. Alpha
      // 0 would divide by zero and yields 0, so transparent paper comes out black whatever its
      // colour was.
      const auto unpremultiply = [a](std::uint32_t c) {
        return static_cast<std::uint8_t>(
            a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
      };
      image.pixels.push_back(unpremultiply((argb >> 16) & 0xff));
      image.pixels.push_back(unpremultiply((argb >> 8) & 0xff));
      image.pixels.push_back(unpremultiply(argb & 0xff));
      image.pixels.push_back(static_cast<std::uint8_t>(a));
    }
  }
  // The data pointer belongs to the surface, so this has to come after the copy.
  cairo_surface_destroy(surface);
  return image;
}

} // namespace vorma::screen::testing
