#include "app/export/pdf/embedded_fonts.h"

#include <cstddef>

// Defined by the generated assembly of cmake/EmbedFonts.cmake.
extern "C" {
extern const unsigned char vorma_noto_sans_regular_ttf[];
extern const unsigned char vorma_noto_sans_regular_ttf_end[];
extern const unsigned char vorma_noto_sans_bold_ttf[];
extern const unsigned char vorma_noto_sans_bold_ttf_end[];
}

namespace vorma::app::exports {

std::span<const unsigned char> noto_sans_ttf(FontFace face) {
  if (face == FontFace::bold)
    return {vorma_noto_sans_bold_ttf,
            static_cast<std::size_t>(vorma_noto_sans_bold_ttf_end - vorma_noto_sans_bold_ttf)};
  return {vorma_noto_sans_regular_ttf,
          static_cast<std::size_t>(vorma_noto_sans_regular_ttf_end - vorma_noto_sans_regular_ttf)};
}

} // namespace vorma::app::exports
