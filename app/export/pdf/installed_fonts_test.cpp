// The installed faces the PDF falls back on, as scripts/setup installs them:
// Noto Sans for each script where it has one, Symbola's outlines for emoji,
// a CJK face for Chinese and Japanese, and nothing for a character no font has.
#include "app/export/pdf/installed_fonts.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "vorma-core/testing/prerequisite.h"

namespace vorma::app::exports {
namespace {

bool fonts_installed() {
  for (const char* file : {"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
                           "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"})
    if (!std::filesystem::exists(file)) return false;
  return true;
}

class PdfInstalledFonts : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fonts_installed())
      VORMA_SKIP_MISSING("the fonts scripts/setup installs are missing (fonts-noto-core, "
                         "fonts-symbola, fonts-droid-fallback, fonts-wqy-microhei)");
  }
  InstalledFonts fonts;
};

TEST_F(PdfInstalledFonts, PicksAnOutlineFaceOfTheScriptAndWeight) {
  struct Case {
    char32_t c;
    bool bold;
    std::string file; // empty: any face that has it
  };
  const Case cases[] = {
      {U'\u0645', false, "NotoSansArabic-Regular.ttf"},
      {U'\u0645', true, "NotoSansArabic-Bold.ttf"},
      {U'\u05E9', false, "NotoSansHebrew-Regular.ttf"},
      {U'\u0928', true, "NotoSansDevanagari-Bold.ttf"},
      {U'\U0001F600', false, "Symbola_hint.ttf"},
      {U'\u4F60', false, ""}, // Chinese
      {U'\u3053', false, ""}, // Japanese kana
      {U'\u4F60', true, ""},  // no bold CJK face: the regular one serves
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << static_cast<unsigned>(c.c) << " bold " << c.bold);
    const InstalledFace* face = fonts.face_for(c.c, c.bold);
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->has(c.c));
    EXPECT_GT(face->metrics().units_per_em, 0u);
    EXPECT_FALSE(face->file().empty());
    if (!c.file.empty()) {
      EXPECT_EQ(std::filesystem::path(face->path()).filename(), c.file) << face->path();
    }
  }
}

TEST_F(PdfInstalledFonts, FindsNoFaceForACharacterNoFontHas) {
  EXPECT_EQ(fonts.face_for(U'\U0010FFFD', false), nullptr);
  EXPECT_EQ(fonts.face_for(U'\U0010FFFD', true), nullptr);
}

TEST_F(PdfInstalledFonts, LoadsAFaceOnceForAllItsCharacters) {
  const InstalledFace* first = fonts.face_for(U'\u4F60', false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(fonts.face_for(U'\u597D', false), first);
  EXPECT_EQ(fonts.face_for(U'\u4F60', false), first);
}

} // namespace
} // namespace vorma::app::exports
