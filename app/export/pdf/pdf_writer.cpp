#include "app/export/pdf/pdf_writer.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>

#include <fmt/format.h>
#include <zlib.h>

#include "app/export/pdf/font_subset.h"
#include "app/export/pdf/utf8_text.h"

namespace vorma::app::exports {
namespace {

constexpr std::string_view kMediaBox = "[0 0 595.2756 841.8898]";
constexpr std::size_t kObjectsPerFont = 5;
constexpr std::size_t kObjectsPerPage = 3;

// Shortest fixed-point text of `value` (PDF has no exponent notation).
std::string pdf_number(double value) {
  std::string text = fmt::format("{:.4f}", value);
  while (text.back() == '0')
    text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

// Four upper-case hexadecimal digits of `value` (at most 0xFFFF), written in
// place: a page shows one per glyph, too many for a formatted string each.
void append_hex4(std::string& out, unsigned value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4)
    out += kDigits[(value >> shift) & 0xF];
}

void append_utf16_hex(std::string& out, char32_t c) {
  if (c > 0xFFFF) {
    const char32_t v = c - 0x10000;
    append_hex4(out, 0xD800 + (v >> 10));
    append_hex4(out, 0xDC00 + (v & 0x3FF));
  } else {
    append_hex4(out, static_cast<unsigned>(c));
  }
}

// A text string in UTF-16BE with its byte order mark, written in hexadecimal.
std::string pdf_text_string(std::string_view utf8) {
  std::string out = "<FEFF";
  for_each_code_point(utf8,
                      [&](char32_t c, std::size_t, std::size_t) { append_utf16_hex(out, c); });
  return out + ">";
}

std::string pdf_text_string(std::u32string_view text) {
  std::string out = "<FEFF";
  for (char32_t c : text)
    append_utf16_hex(out, c);
  return out + ">";
}

// The six capital letters a subset font's name starts with, different for
// different glyph sets so that two subsets of one face never share a name.
std::string subset_tag(const std::map<std::uint16_t, std::u32string>& used) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const auto& entry : used)
    hash = (hash ^ entry.first) * 1099511628211ull;
  std::string tag;
  for (int i = 0; i < 6; ++i, hash /= 26)
    tag += static_cast<char>('A' + hash % 26);
  return tag + "+";
}

std::string pdf_date(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  return fmt::format("(D:{:04}{:02}{:02}{:02}{:02}{:02}Z)", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// Only the characters a PDF name takes without escapes.
std::string pdf_font_name(const std::string& postscript_name) {
  std::string name;
  for (char c : postscript_name)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
      name += c;
  return name.empty() ? "EmbeddedFont" : name;
}

Result<std::string> deflate(std::span<const unsigned char> data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size, data.data(),
                           static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) return fail("stream compression failed (zlib error {})", rc);
  out.resize(size);
  return out;
}

Result<std::string> deflate(std::string_view text) {
  return deflate(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

std::string to_unicode_cmap(const std::map<std::uint16_t, std::u32string>& used) {
  std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // A glyph that has only been a cluster's later part stands for nothing.
  auto it = used.begin();
  while (it != used.end()) {
    std::string entries;
    std::size_t count = 0;
    for (; it != used.end() && count < 100; ++it) {
      if (it->second.empty()) continue;
      entries += fmt::format("<{:04X}> <", it->first);
      for (char32_t c : it->second)
        append_utf16_hex(entries, c);
      entries += ">\n";
      ++count;
    }
    if (count > 0) cmap += fmt::format("{} beginbfchar\n{}endbfchar\n", count, entries);
  }
  return cmap + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// Widths in thousandths of an em, one entry per run of consecutive glyphs.
std::string widths_array(const std::map<std::uint16_t, std::u32string>& used,
                         const FontMetrics& metrics) {
  const double scale = 1000.0 / metrics.units_per_em;
  std::string w = "[";
  int previous = -2;
  for (const auto& [glyph, text] : used) {
    if (glyph != previous + 1)
      w += fmt::format("{}{} [", previous < 0 ? "" : "] ", glyph);
    else
      w += ' ';
    w += pdf_number(metrics.advance(glyph) * scale);
    previous = glyph;
  }
  if (previous >= 0) w += "]";
  return w + "]";
}

// Objects written in order, with the byte offset of each kept for the table.
class ObjectSink {
public:
  explicit ObjectSink(std::size_t objects) : offsets_(objects + 1, 0) {
    out_ = "%PDF-1.3\n%\xE2\xE3\xCF\xD3\n";
  }
  void object(std::size_t number, std::string_view body) {
    offsets_[number] = out_.size();
    out_ += fmt::format("{} 0 obj\n{}\nendobj\n", number, body);
  }
  void stream(std::size_t number, std::string_view extra_keys, std::string_view data) {
    offsets_[number] = out_.size();
    out_ += fmt::format("{} 0 obj\n<< /Length {}{} >>\nstream\n", number, data.size(), extra_keys);
    out_ += data;
    out_ += "\nendstream\nendobj\n";
  }
  std::string finish(std::size_t root, std::size_t info) && {
    const std::size_t xref = out_.size();
    out_ += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets_.size());
    for (std::size_t i = 1; i < offsets_.size(); ++i)
      out_ += fmt::format("{:010} 00000 n \n", offsets_[i]);
    out_ += fmt::format("trailer\n<< /Size {} /Root {} 0 R /Info {} 0 R >>\nstartxref\n{}\n%%EOF\n",
                        offsets_.size(), root, info, xref);
    return std::move(out_);
  }

private:
  std::string out_;
  std::vector<std::size_t> offsets_;
};

} // namespace

PdfWriter::PdfWriter(std::string title) : title_(std::move(title)) { pages_.emplace_back(); }

PdfPageRef PdfWriter::add_page() {
  pages_.emplace_back();
  return pages_.size() - 1;
}

Result<PdfFontRef> PdfWriter::add_font(std::span<const unsigned char> ttf,
                                       const FontMetrics& metrics, FontEmbedding embedding) {
  const auto tag = [&](std::string_view t) {
    return std::string_view(reinterpret_cast<const char*>(ttf.data()), 4) == t;
  };
  // A collection is only taken apart by subsetting, which writes one face.
  const bool truetype =
      ttf.size() >= 12 && ((ttf[0] == 0 && ttf[1] == 1 && ttf[2] == 0 && ttf[3] == 0) ||
                           tag("true") || (embedding.subset && tag("ttcf")));
  if (!truetype) return fail("not a TrueType font file");
  if (metrics.units_per_em == 0 || metrics.advances.empty())
    return fail("the font has no glyph metrics");
  fonts_.push_back(Font{ttf, &metrics, embedding, {}});
  return fonts_.size() - 1;
}

void PdfWriter::show_text(PdfPageRef page, PdfFontRef font, double size_pt, double x, double y,
                          std::string_view text) {
  // A character without a glyph is left out of the string, but the text moves
  // on by the missing glyph's advance, as the layout measured it.
  const FontMetrics& m = *fonts_.at(font).metrics;
  const double scale = 1000.0 / m.units_per_em;
  std::vector<PdfGlyph> glyphs;
  for_each_code_point(text, [&](char32_t c, std::size_t, std::size_t) {
    const std::uint16_t glyph = m.glyph(c);
    glyphs.push_back(PdfGlyph{glyph, m.advance(glyph) * scale, 0, 0, std::u32string(1, c)});
  });
  show_glyphs(page, font, size_pt, x, y, glyphs);
}

void PdfWriter::show_glyphs(PdfPageRef page, PdfFontRef font, double size_pt, double x, double y,
                            std::span<const PdfGlyph> glyphs, std::u32string_view reading_text,
                            bool right_to_left) {
  Font& f = fonts_.at(font);
  const double scale = 1000.0 / f.metrics->units_per_em;
  std::u32string expected(reading_text);
  if (right_to_left) std::reverse(expected.begin(), expected.end());
  // What the character map gives back for these glyphs, each glyph's first
  // text being the one it keeps; a cluster's later glyph keeps none yet, and
  // could be given one later. A glyph moved off its place (a mark) is read
  // apart from its letter. Without a reading text there is nothing to
  // compare it with.
  std::u32string mapped;
  bool settled = true;
  for (const PdfGlyph& g : glyphs) {
    if (g.glyph == 0) continue;
    auto [entry, added] = f.used.try_emplace(g.glyph, g.text);
    if (!added && entry->second.empty()) entry->second = g.text;
    if (expected.empty()) continue;
    settled = settled && !g.text.empty() && g.x_offset == 0 && g.y_offset == 0;
    mapped += entry->second;
  }
  const bool actual = !expected.empty() && (!settled || mapped != expected);
  std::string ops;
  if (actual) ops += fmt::format("/Span << /ActualText {} >> BDC\n", pdf_text_string(expected));
  ops += fmt::format("BT\n/F{} {} Tf\n{} {} Td\n", font + 1, pdf_number(size_pt), pdf_number(x),
                     pdf_number(y));
  // `pen` is where the shaping puts the next glyph's origin, `at` where the
  // viewer's text position is after the glyph widths shown so far; a gap
  // between them becomes a TJ adjustment, a vertical offset a text rise.
  double pen = 0, at = 0, rise = 0;
  std::string shown;
  bool in_hex = false;
  const auto flush = [&] {
    if (in_hex) shown += '>';
    in_hex = false;
    ops += "[" + (shown.empty() ? std::string("<>") : shown) + "] TJ\n";
    shown.clear();
  };
  for (const PdfGlyph& g : glyphs) {
    if (g.glyph == 0) {
      pen += g.advance;
      continue;
    }
    if (std::abs(g.y_offset - rise) > 1e-6) {
      flush();
      rise = g.y_offset;
      ops += fmt::format("{} Ts\n", pdf_number(rise * size_pt / 1000));
    }
    const double target = pen + g.x_offset;
    if (std::abs(target - at) > 1e-4) {
      if (in_hex) shown += "> ";
      in_hex = false;
      shown += pdf_number(at - target);
    }
    if (!in_hex) shown += shown.empty() ? "<" : " <";
    in_hex = true;
    append_hex4(shown, g.glyph);
    at = target + f.metrics->advance(g.glyph) * scale;
    pen += g.advance;
  }
  flush();
  if (rise != 0) ops += "0 Ts\n";
  ops += "ET\n";
  if (actual) ops += "EMC\n";
  pages_.at(page) += ops;
}

void PdfWriter::set_stroke_colour(PdfPageRef page, Rgb colour) {
  pages_.at(page) += fmt::format("{} {} {} RG\n", pdf_number(colour.r), pdf_number(colour.g),
                                 pdf_number(colour.b));
}

void PdfWriter::set_line_width(PdfPageRef page, double width_pt) {
  pages_.at(page) += fmt::format("{} w\n", pdf_number(width_pt));
}

void PdfWriter::stroke_line(PdfPageRef page, double x1, double y1, double x2, double y2) {
  pages_.at(page) += fmt::format("{} {} m\n{} {} l\nS\n", pdf_number(x1), pdf_number(y1),
                                 pdf_number(x2), pdf_number(y2));
}

Result<std::string> PdfWriter::save(std::chrono::system_clock::time_point now) const {
  // 1 catalog, 2 page tree, 3 information, then each font's objects, then each page's.
  constexpr std::size_t catalog = 1, page_tree = 2, info = 3;
  const std::size_t first_font = 4;
  const std::size_t first_page = first_font + kObjectsPerFont * fonts_.size();
  const auto page_object = [&](std::size_t i) { return first_page + kObjectsPerPage * i; };
  ObjectSink sink(first_page + kObjectsPerPage * pages_.size() - 1);

  std::string layers, kids, font_resources;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    layers += fmt::format("{}{} 0 R", i ? " " : "", page_object(i) + 2);
    kids += fmt::format("{}{} 0 R", i ? " " : "", page_object(i));
  }
  for (std::size_t i = 0; i < fonts_.size(); ++i)
    font_resources += fmt::format(" /F{} {} 0 R", i + 1, first_font + kObjectsPerFont * i);

  sink.object(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R /OCProperties << /OCGs [{}] "
                                   "/D << /Order [{}] >> >> >>",
                                   page_tree, layers, layers));
  sink.object(page_tree,
              fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages_.size()));
  const std::string date = pdf_date(now);
  sink.object(info, fmt::format("<< /Title {} /CreationDate {} /ModDate {} >>",
                                pdf_text_string(title_), date, date));

  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    const Font& font = fonts_[i];
    const FontMetrics& m = *font.metrics;
    const std::size_t type0 = first_font + kObjectsPerFont * i;
    const std::size_t cid = type0 + 1, descriptor = type0 + 2, program = type0 + 3,
                      to_unicode = type0 + 4;
    const std::string name = (font.embedding.subset ? subset_tag(font.used) : std::string()) +
                             pdf_font_name(m.postscript_name);
    const double scale = 1000.0 / m.units_per_em;
    const auto scaled = [&](double units) { return pdf_number(units * scale); };
    sink.object(type0, fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding "
                                   "/Identity-H /DescendantFonts [{} 0 R] /ToUnicode {} 0 R >>",
                                   name, cid, to_unicode));
    sink.object(cid,
                fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{} "
                            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                            "/Supplement 0 >> /FontDescriptor {} 0 R /DW {} /W {} "
                            "/CIDToGIDMap /Identity >>",
                            name, descriptor, scaled(m.advance(0)), widths_array(font.used, m)));
    sink.object(descriptor,
                fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags 32 /FontBBox [{} {} "
                            "{} {}] /ItalicAngle {} /Ascent {} /Descent {} /CapHeight {} "
                            "/StemV 80 /FontFile2 {} 0 R >>",
                            name, scaled(m.bbox[0]), scaled(m.bbox[1]), scaled(m.bbox[2]),
                            scaled(m.bbox[3]), m.italic_angle, scaled(m.ascender),
                            scaled(m.descender), scaled(m.cap_height), program));
    std::string subset;
    if (font.embedding.subset) {
      std::set<std::uint16_t> glyphs;
      std::u32string characters;
      for (const auto& [glyph, text] : font.used) {
        glyphs.insert(glyph);
        characters += text;
      }
      VORMA_ASSIGN_OR_RETURN(
          subset, subset_truetype(font.ttf, font.embedding.face_index, glyphs, characters));
    }
    const std::span<const unsigned char> file =
        font.embedding.subset
            ? std::span(reinterpret_cast<const unsigned char*>(subset.data()), subset.size())
            : font.ttf;
    VORMA_ASSIGN_OR_RETURN(std::string packed, deflate(file));
    sink.stream(program, fmt::format(" /Length1 {} /Filter /FlateDecode", file.size()), packed);
    VORMA_ASSIGN_OR_RETURN(std::string cmap, deflate(to_unicode_cmap(font.used)));
    sink.stream(to_unicode, " /Filter /FlateDecode", cmap);
  }

  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const std::size_t page = page_object(i), content = page + 1, layer = page + 2;
    sink.object(page, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox {} /Contents {} 0 R "
                                  "/Resources << /Font <<{} >> /Properties << /MC0 {} 0 R >> >> >>",
                                  page_tree, kMediaBox, content, font_resources, layer));
    // The page's whole content is marked as belonging to its layer.
    VORMA_ASSIGN_OR_RETURN(std::string ops, deflate("/OC /MC0 BDC\n" + pages_[i] + "EMC\n"));
    sink.stream(content, " /Filter /FlateDecode", ops);
    sink.object(layer, "<< /Type /OCG /Name (Layer 1) >>");
  }
  return std::move(sink).finish(catalog, info);
}

} // namespace vorma::app::exports
