#include "app/export/pdf/font_metrics.h"

#include <stdexcept>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

namespace vorma::app::exports {
namespace {

// Owns a FreeType library and one face for the length of a parse.
struct FreeTypeFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~FreeTypeFace() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

std::unordered_map<char32_t, std::uint16_t> unicode_glyphs(FT_Face face) {
  std::unordered_map<char32_t, std::uint16_t> glyphs;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap charmap = face->charmaps[i];
    if (charmap->encoding != FT_ENCODING_UNICODE) continue;
    if (FT_Set_Charmap(face, charmap) != 0) continue;
    FT_UInt glyph = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0;
         c = FT_Get_Next_Char(face, c, &glyph))
      glyphs.try_emplace(static_cast<char32_t>(c), static_cast<std::uint16_t>(glyph));
  }
  return glyphs;
}

FontMetrics parsed_or_throw(FontFace face, const char* what) {
  auto parsed = parse_font_metrics(noto_sans_ttf(face));
  if (!parsed) throw std::runtime_error(what);
  return std::move(*parsed);
}

} // namespace

Result<FontMetrics> parse_font_metrics(std::span<const unsigned char> ttf, int face_index) {
  FreeTypeFace ft;
  if (FT_Init_FreeType(&ft.library) != 0) return fail("FreeType did not start");
  if (FT_New_Memory_Face(ft.library, ttf.data(), static_cast<FT_Long>(ttf.size()), face_index,
                         &ft.face) != 0)
    return fail("not a font file");
  FT_Face face = ft.face;
  if (!FT_IS_SFNT(face) || face->units_per_EM == 0) return fail("not a TrueType font");

  FontMetrics metrics;
  if (const char* name = FT_Get_Postscript_Name(face)) metrics.postscript_name = name;
  metrics.units_per_em = face->units_per_EM;
  std::vector<FT_Fixed> advances(static_cast<std::size_t>(face->num_glyphs));
  if (FT_Get_Advances(face, 0, static_cast<FT_UInt>(face->num_glyphs), FT_LOAD_NO_SCALE,
                      advances.data()) != 0)
    return fail("the glyph advances cannot be read");
  metrics.advances.assign(advances.begin(), advances.end());
  metrics.glyphs = unicode_glyphs(face);
  metrics.bbox = {static_cast<int>(face->bbox.xMin), static_cast<int>(face->bbox.yMin),
                  static_cast<int>(face->bbox.xMax), static_cast<int>(face->bbox.yMax)};
  metrics.ascender = face->ascender;
  metrics.descender = face->descender;
  metrics.cap_height = face->ascender;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 && os2->version >= 2)
    metrics.cap_height = os2->sCapHeight;
  if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST)))
    metrics.italic_angle = static_cast<int>(post->italicAngle >> 16);
  return metrics;
}

const FontMetrics& font_metrics(FontFace face) {
  // Function-local statics: each face is parsed once, under the language's
  // once-only guard, and a throwing parse is retried by the next caller.
  if (face == FontFace::bold) {
    static const FontMetrics bold = parsed_or_throw(face, "embedded Noto Sans Bold TTF");
    return bold;
  }
  static const FontMetrics regular = parsed_or_throw(face, "embedded Noto Sans Regular TTF");
  return regular;
}

} // namespace vorma::app::exports
