// The QR code of a text as an SVG image: error correction level M, the
// smallest version that holds the text (the encoder picks the modes, up to
// version 40), a quiet zone of four modules, black modules on white, each
// module a whole number of pixels so that the image is at least 240 wide.
//
//   auto svg = render_qr_svg(payload);   // "<svg xmlns=…>…</svg>", or why not
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorma::app::sync {

inline constexpr int kQrQuietModules = 4;
inline constexpr int kQrLeastPixels = 240;

// ceil(240 / (modules + 8)), at least 1.
int qr_module_pixels(int modules);

// The SVG text; the encoder's reason when the text cannot be a QR code (too
// long for version 40, a NUL character).
std::expected<std::string, std::string> render_qr_svg(std::string_view text);

} // namespace vorma::app::sync
