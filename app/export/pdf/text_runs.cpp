#include "app/export/pdf/text_runs.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <hb.h>
#include <unicode/uchar.h>

#include "app/export/pdf/bidi_order.h"
#include "app/export/pdf/embedded_fonts.h"
#include "app/export/pdf/font_metrics.h"
#include "app/export/pdf/installed_fonts.h"
#include "app/export/pdf/utf8_text.h"

namespace vorma::app::exports {
namespace {

const FontMetrics& embedded_face(bool bold) {
  return font_metrics(bold ? FontFace::bold : FontFace::regular);
}

// White space and controls keep the embedded face's blank, as they always have.
bool stays_blank(char32_t c) { return is_white_space(c) || u_iscntrl(static_cast<UChar32>(c)); }

bool is_mark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

bool is_ignorable(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

std::u32string utf32(std::string_view text) {
  std::u32string out;
  for_each_code_point(text, [&](char32_t c, std::size_t, std::size_t) { out += c; });
  return out;
}

struct BufferDeleter {
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

// `text` shaped with an installed face, in drawing order; each cluster's text
// goes with its first glyph. Without a direction, the script's own is used.
std::vector<PdfGlyph> shape_installed(const InstalledFace& face, std::string_view text,
                                      std::optional<bool> rtl) {
  std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
  hb_buffer_add_utf8(buffer.get(), text.data(), static_cast<int>(text.size()), 0,
                     static_cast<int>(text.size()));
  if (rtl) hb_buffer_set_direction(buffer.get(), *rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer.get());
  // Marks keep clusters of their own, so that each glyph can stand for its
  // own characters when the text is copied.
  hb_buffer_set_cluster_level(buffer.get(), HB_BUFFER_CLUSTER_LEVEL_CHARACTERS);
  // Variation selectors and joiners take no glyph of their own (the space
  // glyph would otherwise stand for them).
  hb_buffer_set_flags(buffer.get(), HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);
  hb_shape(face.hb_font(), buffer.get(), nullptr, 0);

  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer.get(), &count);
  std::vector<std::size_t> starts;
  for (unsigned i = 0; i < count; ++i)
    starts.push_back(info[i].cluster);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::vector<bool> given(starts.size(), false);

  const double scale = 1000.0 / face.metrics().units_per_em;
  std::vector<PdfGlyph> glyphs;
  glyphs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    PdfGlyph glyph;
    glyph.glyph = static_cast<std::uint16_t>(info[i].codepoint);
    glyph.advance = position[i].x_advance * scale;
    glyph.x_offset = position[i].x_offset * scale;
    glyph.y_offset = position[i].y_offset * scale;
    const auto at = std::lower_bound(starts.begin(), starts.end(), info[i].cluster);
    const auto k = static_cast<std::size_t>(at - starts.begin());
    if (!given[k]) {
      given[k] = true;
      const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
      glyph.text = utf32(text.substr(starts[k], end - starts[k]));
      // Readers turn visually ordered right-to-left text around character
      // by character, a ligature's characters too: they are stored turned.
      if (rtl.value_or(false)) std::reverse(glyph.text.begin(), glyph.text.end());
    }
    glyphs.push_back(std::move(glyph));
  }
  return glyphs;
}

// One glyph per character from the embedded face's character map (glyph 0
// where it has none); right to left, in reverse with brackets mirrored.
std::vector<PdfGlyph> embedded_glyphs(std::string_view text, bool bold, bool rtl) {
  const FontMetrics& face = embedded_face(bold);
  const double scale = 1000.0 / face.units_per_em;
  std::vector<PdfGlyph> glyphs;
  for_each_code_point(text, [&](char32_t c, std::size_t, std::size_t) {
    // The glyph keeps the character it shows, so the map stays true for
    // the same glyph elsewhere; the piece's text says what was meant.
    const char32_t shown = rtl ? mirrored(c) : c;
    const std::uint16_t glyph = face.glyph(shown);
    glyphs.push_back(PdfGlyph{glyph, face.advance(glyph) * scale, 0, 0, std::u32string(1, shown)});
  });
  if (rtl) std::reverse(glyphs.begin(), glyphs.end());
  return glyphs;
}

// The sum of the embedded face's advances over `text` when that face has
// every character of it (the common case, decided without the fallback
// faces or any property lookup); none when it lacks one.
std::optional<std::uint64_t> embedded_units(std::string_view text, const FontMetrics& face) {
  std::uint64_t units = 0;
  const bool whole = all_code_points(text, [&](char32_t c, std::size_t, std::size_t) {
    const std::uint16_t glyph = face.glyph(c);
    units += face.advance(glyph);
    return glyph != 0;
  });
  if (!whole) return std::nullopt;
  return units;
}

// The advances of `glyphs`, in ems.
double width_em_of(const std::vector<PdfGlyph>& glyphs) {
  double width = 0;
  for (const PdfGlyph& glyph : glyphs)
    width += glyph.advance / 1000;
  return width;
}

// The pieces of a line that the embedded faces draw whole, left to right:
// one piece per run with text, exactly as the bidi and face cuts below come
// out for such a line, without their lookups. None for any other line.
std::optional<std::vector<LinePiece>> embedded_line_pieces(const std::vector<TextRun>& line,
                                                           bool heading, bool rtl_paragraph) {
  if (rtl_paragraph) return std::nullopt;
  std::vector<LinePiece> pieces;
  for (const TextRun& run : line) {
    if (run.text.empty()) continue;
    LinePiece piece;
    piece.bold = heading || run.bold;
    const FontMetrics& face = embedded_face(piece.bold);
    if (!all_code_points(run.text, [&](char32_t c, std::size_t, std::size_t) {
          return stays_left_to_right(c) && face.glyph(c) != 0;
        }))
      return std::nullopt;
    piece.glyphs = embedded_glyphs(run.text, piece.bold, false);
    piece.width_em = width_em_of(piece.glyphs);
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

} // namespace

std::vector<FaceRun> face_runs(std::string_view text, bool bold, InstalledFonts& fonts) {
  const FontMetrics& embedded = embedded_face(bold);
  std::vector<FaceRun> runs;
  for_each_code_point(text, [&](char32_t c, std::size_t begin, std::size_t end) {
    const InstalledFace* previous = runs.empty() ? nullptr : runs.back().face;
    const InstalledFace* face = nullptr;
    bool undrawn = false;
    // Marks and joiners stay with the face of their base, which shapes them.
    if (!previous && embedded.glyph(c) != 0)
      face = nullptr; // the common case, decided without a property lookup
    else if (previous && ((is_mark(c) && previous->has(c)) || (is_ignorable(c) && !stays_blank(c))))
      face = previous;
    else if (stays_blank(c) || is_ignorable(c) || embedded.glyph(c) != 0)
      face = nullptr;
    else
      undrawn = (face = fonts.face_for(c, bold)) == nullptr;
    if (runs.empty() || runs.back().face != face) runs.push_back(FaceRun{begin, end, face, 0});
    runs.back().end = end;
    if (undrawn) ++runs.back().undrawn;
  });
  return runs;
}

double text_width_em(std::string_view text, bool bold, InstalledFonts& fonts) {
  const FontMetrics& embedded = embedded_face(bold);
  if (const auto units = embedded_units(text, embedded))
    return static_cast<double>(*units) / embedded.units_per_em;
  std::uint64_t units = 0;
  double installed = 0;
  for (const FaceRun& run : face_runs(text, bold, fonts)) {
    const std::string_view part = text.substr(run.begin, run.end - run.begin);
    if (run.face) {
      installed += width_em_of(shape_installed(*run.face, part, std::nullopt));
    } else {
      for_each_code_point(part, [&](char32_t c, std::size_t, std::size_t) {
        units += embedded.advance(embedded.glyph(c));
      });
    }
  }
  return static_cast<double>(units) / embedded.units_per_em + installed;
}

std::vector<LinePiece> line_pieces(const std::vector<TextRun>& line, bool heading,
                                   bool rtl_paragraph, InstalledFonts& fonts, std::size_t isolate) {
  if (auto pieces = embedded_line_pieces(line, heading, rtl_paragraph)) return std::move(*pieces);
  // The line's characters in reading order, each with its run and bytes.
  struct Place {
    std::size_t run, begin;
  };
  std::u32string chars;
  std::vector<Place> places;
  for (std::size_t r = 0; r < line.size(); ++r)
    for_each_code_point(line[r].text, [&](char32_t c, std::size_t begin, std::size_t) {
      chars += c;
      places.push_back(Place{r, begin});
    });
  const std::vector<std::uint8_t> levels = embedding_levels(chars, rtl_paragraph, isolate);

  // The pieces in reading order: each run's face runs, cut where the level changes.
  struct Logical {
    std::size_t run, begin, end;
    const InstalledFace* face;
    std::uint8_t level;
    std::size_t undrawn;
  };
  std::vector<Logical> logical;
  std::size_t next = 0;
  for (std::size_t r = 0; r < line.size(); ++r) {
    const bool bold = heading || line[r].bold;
    for (const FaceRun& run : face_runs(line[r].text, bold, fonts)) {
      std::size_t undrawn = run.undrawn;
      while (next < places.size() && places[next].run == r && places[next].begin < run.end) {
        const std::uint8_t level = levels[next];
        const std::size_t begin = places[next].begin;
        while (next < places.size() && places[next].run == r && places[next].begin < run.end &&
               levels[next] == level)
          ++next;
        const std::size_t end = next < places.size() && places[next].run == r ? places[next].begin
                                                                              : line[r].text.size();
        logical.push_back(Logical{r, begin, std::min(end, run.end), run.face, level, undrawn});
        undrawn = 0;
      }
    }
  }

  std::vector<std::uint8_t> piece_levels;
  for (const Logical& piece : logical)
    piece_levels.push_back(piece.level);
  std::vector<LinePiece> pieces;
  for (std::size_t i : visual_order(piece_levels)) {
    const Logical& at = logical[i];
    const bool bold = heading || line[at.run].bold;
    const bool rtl = at.level % 2 == 1;
    const std::string_view text =
        std::string_view(line[at.run].text).substr(at.begin, at.end - at.begin);
    LinePiece piece;
    piece.face = at.face;
    piece.bold = bold;
    piece.undrawn = at.undrawn;
    piece.glyphs =
        at.face ? shape_installed(*at.face, text, rtl) : embedded_glyphs(text, bold, rtl);
    piece.width_em = width_em_of(piece.glyphs);
    piece.rtl = rtl;
    if (at.face || rtl) piece.reading_text = utf32(text);
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

} // namespace vorma::app::exports
