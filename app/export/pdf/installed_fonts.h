// The installed faces that draw what the embedded Noto Sans faces lack (CJK,
// Arabic, Hebrew, Devanagari, emoji...), found through fontconfig. Only faces
// with TrueType outlines qualify: the PDF embeds them as CIDFontType2 subsets,
// which CFF-only faces and colour bitmap or layered emoji faces cannot be.
//
//   InstalledFonts fonts;   // the application keeps one in its state
//   const InstalledFace* face = fonts.face_for(U'你', /*bold=*/false);
//   if (!face) { /* no installed font has it */ }
//
// Each face is loaded once (its file mapped, not copied) and only read
// afterwards, so renders on several threads share one set.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/export/pdf/font_metrics.h"

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;
struct _FcConfig;

namespace vorma::app::exports {

class InstalledFace {
public:
  InstalledFace(std::string path, int index, hb_blob_t* blob, hb_face_t* face, hb_font_t* font,
                FontMetrics metrics);
  ~InstalledFace();
  InstalledFace(const InstalledFace&) = delete;
  InstalledFace& operator=(const InstalledFace&) = delete;

  const std::string& path() const { return path_; }
  // The face's index inside its file (non-zero only in collections).
  int index() const { return index_; }
  // The whole file, as mapped.
  std::span<const unsigned char> file() const;
  const FontMetrics& metrics() const { return metrics_; }
  // Scaled to the face's units per em; read-only, safe to shape with on any thread.
  hb_font_t* hb_font() const { return font_; }
  bool has(char32_t c) const;

private:
  std::string path_;
  int index_;
  hb_blob_t* blob_;
  hb_face_t* face_;
  hb_font_t* font_;
  FontMetrics metrics_;
};

// Whether a face can be embedded as a TrueType subset: it has glyph outlines
// ('glyf') and is no colour emoji face (bitmaps or colour layers).
bool embeddable_as_truetype(hb_face_t* face);

class InstalledFonts {
public:
  // Uses fontconfig's default configuration of this machine, loaded on the
  // first lookup (so a set nobody asks costs nothing).
  InstalledFonts();
  ~InstalledFonts();
  InstalledFonts(const InstalledFonts&) = delete;
  InstalledFonts& operator=(const InstalledFonts&) = delete;

  // An installed outline face that has `c`, preferring a bold one for bold
  // text and the faces fontconfig ranks first for the character's script;
  // null when none has it.
  const InstalledFace* face_for(char32_t c, bool bold);

private:
  struct Candidates;
  const Candidates& candidates(int script, bool bold);
  const InstalledFace* load(const std::string& path, int index);

  std::mutex mutex_;
  bool config_loaded_ = false;
  _FcConfig* config_ = nullptr; // null: fontconfig has no configuration here
  std::map<std::pair<int, bool>, std::unique_ptr<Candidates>> candidates_;
  std::map<std::pair<std::string, int>, std::unique_ptr<InstalledFace>> faces_; // null: unusable
  std::unordered_map<std::uint64_t, const InstalledFace*> chosen_;
};

// An empty set, for the application state to own.
std::shared_ptr<InstalledFonts> new_installed_fonts();

} // namespace vorma::app::exports
