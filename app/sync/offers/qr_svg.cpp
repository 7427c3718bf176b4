/*
 * Turns a text into an SVG image of its QR code, with libqrencode choosing the modules and string
 * formatting drawing them. The text is checked and encoded first, the module count then fixes the
 * pixels per module, and the dark modules become closed subpaths of one black path over a white
 * square. Failures come back as a sentence.
 */
#include "app/sync/offers/qr_svg.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace vorma::app::sync {

namespace {

struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

std::string encode_failure(int error) {
  if (error == ERANGE) return "the text is too long for a QR code";
  if (error == EINVAL) return "the text cannot be encoded";
  return std::strerror(error);
}

} // namespace

// Rounds up: 21 modules are 29 across with the quiet zone, (240 + 28) / 29 gives 9 pixels, and the
// image is 261 wide.
int qr_module_pixels(int modules) {
  const int across = modules + 2 * kQrQuietModules;
  const int pixels = (kQrLeastPixels + across - 1) / across;
  return pixels < 1 ? 1 : pixels;
}

std::expected<std::string, std::string> render_qr_svg(std::string_view text) {
  // The encoder reads a C string: a NUL inside would cut the text short.
  if (text.find('\0') != std::string_view::npos)
    return std::unexpected(std::string("the text holds a NUL character"));
  const std::string owned(text);
  // Cleared so that a value left by an earlier call is not taken for the encoder's reason; a null
  // result with errno still 0 counts as EINVAL.
  errno = 0;
  std::unique_ptr<QRcode, QrFree> code(
      QRcode_encodeString(owned.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
  if (!code) return std::unexpected(encode_failure(errno == 0 ? EINVAL : errno));

  const int modules = code->width;
  const int unit = qr_module_pixels(modules);
  const int size = (modules + 2 * kQrQuietModules) * unit;
  std::string path;
  // One rectangle per horizontal run of dark modules keeps the text small.
  for (int row = 0; row < modules; ++row) {
    const unsigned char* cells = code->data + static_cast<std::size_t>(row) * modules;
    for (int col = 0; col < modules;) {
      // Only the lowest bit tells dark from light; the encoder keeps other facts in the higher
      // bits.
      if ((cells[col] & 1) == 0) {
        ++col;
        continue;
      }
      int end = col;
      while (end < modules && (cells[end] & 1) != 0)
        ++end;
      const int x = (col + kQrQuietModules) * unit;
      const int y = (row + kQrQuietModules) * unit;
      const int width = (end - col) * unit;
      // Seven dark modules from column 0 of row 0, at 9 pixels each, give M36 36h63v9h-63z.
      path += fmt::format("M{} {}h{}v{}h-{}z", x, y, width, unit, width);
      col = end;
    }
  }
  return fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{0}\" "
                     "viewBox=\"0 0 {0} {0}\" shape-rendering=\"crispEdges\">"
                     "<rect width=\"{0}\" height=\"{0}\" fill=\"#fff\"/>"
                     "<path fill=\"#000\" d=\"{1}\"/></svg>",
                     size, path);
}

} // namespace vorma::app::sync
