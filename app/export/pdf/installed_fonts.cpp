#include "app/export/pdf/installed_fonts.h"

#include <array>
#include <string_view>

#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace vorma::app::exports {
namespace {

// Emoji are Common script but want faces of their own.
constexpr int kEmojiScript = -1;

bool is_emoji(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC) ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}

int script_key(char32_t c) {
  if (is_emoji(c)) return kEmojiScript;
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
  return U_SUCCESS(status) ? static_cast<int>(script) : USCRIPT_COMMON;
}

// The language fontconfig ranks faces for; none where the script names no one language.
const char* language_of(int script) {
  switch (script) {
  case USCRIPT_ARABIC: return "ar";
  case USCRIPT_HEBREW: return "he";
  case USCRIPT_DEVANAGARI: return "hi";
  case USCRIPT_BENGALI: return "bn";
  case USCRIPT_TAMIL: return "ta";
  case USCRIPT_THAI: return "th";
  case USCRIPT_HAN: return "zh-cn";
  case USCRIPT_HIRAGANA:
  case USCRIPT_KATAKANA: return "ja";
  case USCRIPT_HANGUL: return "ko";
  case USCRIPT_GREEK: return "el";
  case USCRIPT_CYRILLIC: return "ru";
  case USCRIPT_ARMENIAN: return "hy";
  case USCRIPT_GEORGIAN: return "ka";
  case USCRIPT_ETHIOPIC: return "am";
  default: return nullptr;
  }
}

bool has_table(hb_face_t* face, hb_tag_t tag) {
  hb_blob_t* table = hb_face_reference_table(face, tag);
  const bool present = hb_blob_get_length(table) > 0;
  hb_blob_destroy(table);
  return present;
}

} // namespace

bool embeddable_as_truetype(hb_face_t* face) {
  if (!has_table(face, HB_TAG('g', 'l', 'y', 'f')) || !has_table(face, HB_TAG('l', 'o', 'c', 'a')))
    return false;
  for (hb_tag_t colour : {HB_TAG('C', 'B', 'D', 'T'), HB_TAG('s', 'b', 'i', 'x'),
                          HB_TAG('C', 'O', 'L', 'R'), HB_TAG('S', 'V', 'G', ' ')})
    if (has_table(face, colour)) return false;
  return true;
}

InstalledFace::InstalledFace(std::string path, int index, hb_blob_t* blob, hb_face_t* face,
                             hb_font_t* font, FontMetrics metrics)
    : path_(std::move(path)), index_(index), blob_(blob), face_(face), font_(font),
      metrics_(std::move(metrics)) {}

InstalledFace::~InstalledFace() {
  hb_font_destroy(font_);
  hb_face_destroy(face_);
  hb_blob_destroy(blob_);
}

std::span<const unsigned char> InstalledFace::file() const {
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob_, &length);
  return {reinterpret_cast<const unsigned char*>(data), length};
}

bool InstalledFace::has(char32_t c) const {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(font_, c, &glyph) && glyph != 0;
}

// fontconfig's ranking of every installed face for one script and weight.
struct InstalledFonts::Candidates {
  FcFontSet* set = nullptr;
  ~Candidates() {
    if (set) FcFontSetDestroy(set);
  }
};

InstalledFonts::InstalledFonts() = default;

InstalledFonts::~InstalledFonts() {
  candidates_.clear();
  if (config_) FcConfigDestroy(config_);
}

const InstalledFonts::Candidates& InstalledFonts::candidates(int script, bool bold) {
  auto& slot = candidates_[{script, bold}];
  if (slot) return *slot;
  slot = std::make_unique<Candidates>();
  if (!config_loaded_) {
    config_loaded_ = true;
    config_ = FcInitLoadConfigAndFonts();
  }
  if (!config_) return *slot;
  FcPattern* pattern = FcPatternCreate();
  // The faces of the embedded family's look come first: Noto Sans for the
  // script where one is installed, then whatever fontconfig ranks next.
  std::string script_family;
  if (script == kEmojiScript) {
    for (const char* family : {"Noto Emoji", "Symbola", "emoji"})
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  } else {
    if (const char* name = uscript_getName(static_cast<UScriptCode>(script)))
      script_family = std::string("Noto Sans ") + name;
    if (!script_family.empty())
      FcPatternAddString(pattern, FC_FAMILY,
                         reinterpret_cast<const FcChar8*>(script_family.c_str()));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Noto Sans"));
    if (const char* lang = language_of(script))
      FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  }
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(config_, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // Untrimmed: a face that adds nothing new may still be the first usable one.
  slot->set = FcFontSort(config_, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  return *slot;
}

const InstalledFace* InstalledFonts::load(const std::string& path, int index) {
  auto [it, inserted] = faces_.try_emplace({path, index});
  if (!inserted) return it->second.get();
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (!blob) return nullptr;
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(index));
  auto metrics =
      embeddable_as_truetype(face)
          ? parse_font_metrics(
                std::span(reinterpret_cast<const unsigned char*>(hb_blob_get_data(blob, nullptr)),
                          hb_blob_get_length(blob)),
                index)
          : Result<FontMetrics>(fail("not embeddable"));
  if (!metrics || metrics->advances.empty()) {
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return nullptr;
  }
  hb_font_t* font = hb_font_create(face);
  hb_font_make_immutable(font);
  it->second = std::make_unique<InstalledFace>(path, index, blob, face, font, std::move(*metrics));
  return it->second.get();
}

const InstalledFace* InstalledFonts::face_for(char32_t c, bool bold) {
  std::lock_guard lock(mutex_);
  const std::uint64_t key = (static_cast<std::uint64_t>(c) << 1) | (bold ? 1 : 0);
  if (auto it = chosen_.find(key); it != chosen_.end()) return it->second;
  const InstalledFace* found = nullptr;
  const Candidates& ranked = candidates(script_key(c), bold);
  for (int i = 0; ranked.set && i < ranked.set->nfont && !found; ++i) {
    FcPattern* font = ranked.set->fonts[i];
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
        !FcCharSetHasChar(charset, c))
      continue;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    // The high bits name a variable font's instance; the face is the low ones.
    const InstalledFace* face = load(reinterpret_cast<const char*>(file), index & 0xFFFF);
    if (face && face->has(c)) found = face;
  }
  chosen_.emplace(key, found);
  return found;
}

std::shared_ptr<InstalledFonts> new_installed_fonts() { return std::make_shared<InstalledFonts>(); }

} // namespace vorma::app::exports
