// The TrueType files of Noto Sans Regular and Bold, carried inside the program
// (assembled in by cmake/EmbedFonts.cmake): the fonts every exported PDF embeds.
//
//   std::span<const unsigned char> ttf = noto_sans_ttf(FontFace::regular);
#pragma once

#include <span>

namespace vorma::app::exports {

enum class FontFace { regular, bold };

// The whole font file of `face`; valid for the life of the process.
std::span<const unsigned char> noto_sans_ttf(FontFace face);

} // namespace vorma::app::exports
