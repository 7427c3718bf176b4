// The rendered files as outside readers see them: qpdf checks the structure,
// pdffonts the embedded fonts, pdftotext -bbox where each word landed.
#include "app/export/pdf/render_pdf.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include "app/export/pdf/font_metrics.h"
#include "app/export/pdf/layout.h"
#include "app/export/pdf/testing/shared_installed_fonts.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::app::exports {
namespace {

namespace fs = std::filesystem;

struct ToolOutput {
  int status = -1;
  std::string text;
};

bool have_tool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

ToolOutput run_tool(const std::string& command) {
  ToolOutput out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    out.text.append(buffer, n);
  out.status = ::pclose(pipe);
  return out;
}

// A word of pdftotext -bbox, in millimetres from the page's top-left corner,
// with its baseline worked out from the font's ascent.
struct Word {
  int page = 0;
  std::string text;
  double x = 0, x_end = 0, top = 0;
};

std::string attribute(const std::string& line, const std::string& name) {
  const std::string key = name + "=\"";
  const auto start = line.find(key);
  if (start == std::string::npos) return {};
  const auto value = start + key.size();
  return line.substr(value, line.find('"', value) - value);
}

std::vector<Word> parse_words(const std::string& html) {
  std::vector<Word> words;
  int page = 0;
  std::size_t pos = 0;
  while (pos < html.size()) {
    std::size_t end = html.find('\n', pos);
    if (end == std::string::npos) end = html.size();
    const std::string line = html.substr(pos, end - pos);
    pos = end + 1;
    if (line.find("<page ") != std::string::npos) ++page;
    const auto open = line.find("<word ");
    if (open == std::string::npos) continue;
    const auto text_start = line.find('>', open) + 1;
    Word word;
    word.page = page;
    word.text = line.substr(text_start, line.find("</word>") - text_start);
    const double pt_to_mm = 1 / kMmToPoint;
    word.x = std::stod(attribute(line, "xMin")) * pt_to_mm;
    word.x_end = std::stod(attribute(line, "xMax")) * pt_to_mm;
    word.top = std::stod(attribute(line, "yMin")) * pt_to_mm;
    words.push_back(word);
  }
  return words;
}

// pdftotext puts a word's top at its baseline less the font's ascent.
double baseline(const Word& word, double size_pt) {
  const FontMetrics& face = font_metrics(FontFace::regular);
  return word.top + size_pt * face.ascender / face.units_per_em * kPointToMm;
}

class RenderPdfFile : public SharedInstalledFonts {
protected:
  void SetUp() override {
    for (const char* tool : {"qpdf", "pdffonts", "pdftotext", "pdfinfo"})
      if (!have_tool(tool))
        VORMA_SKIP_MISSING(tool << " is not installed (Debian: qpdf, poppler-utils)");
    char pattern[] = "/tmp/vorma-pdf-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Renders `markdown`, checks the file with qpdf, and returns its path.
  std::string render(std::string_view markdown, std::string_view title = "Meeting notes") {
    auto bytes = render_pdf(title, markdown, fonts());
    EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().message);
    if (!bytes) return {};
    const std::string path = (dir_ / ("doc" + std::to_string(++count_) + ".pdf")).string();
    std::ofstream(path, std::ios::binary) << bytes->bytes;
    const ToolOutput check = run_tool("qpdf --check '" + path + "'");
    EXPECT_EQ(check.status, 0) << check.text;
    return path;
  }

  std::vector<Word> words(std::string_view markdown) {
    const std::string path = render(markdown);
    return parse_words(run_tool("pdftotext -bbox '" + path + "' -").text);
  }

  static const Word& find(const std::vector<Word>& words, std::string_view text, int nth = 0) {
    for (const Word& word : words)
      if (word.text == text && nth-- == 0) return word;
    static const Word none{-1, "<missing>"};
    ADD_FAILURE() << "no word \"" << text << "\"";
    return none;
  }

  fs::path dir_;
  int count_ = 0;
};

constexpr double kTolerance = 0.05; // mm: the readers print a few decimals

TEST_F(RenderPdfFile, EmbedsBothFacesAsCidTrueTypeInAVersion13File) {
  const std::string path = render("# Title\n\nplain and **bold**", "Weekly (sync) \\ \u00E9");
  const ToolOutput fonts = run_tool("pdffonts '" + path + "'");
  ASSERT_EQ(fonts.status, 0) << fonts.text;
  for (const char* name : {"NotoSans-Regular", "NotoSans-Bold"}) {
    const auto at = fonts.text.find(name);
    ASSERT_NE(at, std::string::npos) << fonts.text;
    const std::string line = fonts.text.substr(at, fonts.text.find('\n', at) - at);
    EXPECT_NE(line.find("CID TrueType"), std::string::npos) << line;
    EXPECT_NE(line.find("Identity-H"), std::string::npos) << line;
    EXPECT_NE(line.find("yes no  yes"), std::string::npos)
        << "embedded, whole, with a map: " << line;
  }
  const ToolOutput info = run_tool("pdfinfo '" + path + "'");
  EXPECT_NE(info.text.find("PDF version:     1.3"), std::string::npos) << info.text;
  EXPECT_NE(info.text.find("Title:           Weekly (sync) \\ \u00E9"), std::string::npos)
      << info.text;
  EXPECT_NE(info.text.find("Metadata Stream: no"), std::string::npos) << info.text;
  EXPECT_NE(info.text.find("UTC"), std::string::npos) << "dates in UTC: " << info.text;
  EXPECT_NE(info.text.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos);
}

TEST_F(RenderPdfFile, EmptyTextGivesOnePageWithTheWordmark) {
  const std::string path = render("");
  EXPECT_NE(run_tool("pdfinfo '" + path + "'").text.find("Pages:           1\n"),
            std::string::npos);
  const auto all = parse_words(run_tool("pdftotext -bbox '" + path + "' -").text);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].text, "vorma");
  EXPECT_NEAR(all[0].x, 20, kTolerance);
  EXPECT_NEAR(baseline(all[0], 12), 297 - 281, kTolerance);
  EXPECT_NEAR(all[0].x_end - all[0].x, measure_text("vorma", 12, true, fonts()), kTolerance);
}

TEST_F(RenderPdfFile, PlacesBulletsAndTextOfNestedListItems) {
  const auto all = words("1. first\n2. second\n   - nested\n");
  const Word& first_bullet = find(all, "\u2022", 0);
  const Word& nested_bullet = find(all, "\u2022", 2);
  EXPECT_NEAR(first_bullet.x, 25, kTolerance);
  EXPECT_NEAR(find(all, "first").x, 29, kTolerance);
  EXPECT_NEAR(find(all, "second").x, 29, kTolerance);
  EXPECT_NEAR(nested_bullet.x, 30, kTolerance);
  EXPECT_NEAR(find(all, "nested").x, 34, kTolerance);
  // The bullet shares its item's first baseline; items are a line and 1.16424 mm apart.
  EXPECT_NEAR(first_bullet.top, find(all, "first").top, kTolerance);
  EXPECT_NEAR(baseline(find(all, "first"), 11), 20 + 3.8808, kTolerance);
  EXPECT_NEAR(find(all, "second").top - find(all, "first").top, 5.43312 + 1.16424, kTolerance);
  for (const char* digit : {"1.", "2."})
    for (const Word& word : all)
      EXPECT_NE(word.text, digit) << "ordered lists show bullets, not numbers";
}

// The number of stroked lines in the file's page content.
int stroked_lines(const std::string& path) {
  const std::string plain = path + ".qdf";
  run_tool("qpdf --qdf --stream-data=uncompress '" + path + "' '" + plain + "'");
  std::ifstream in(plain, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int count = 0;
  for (auto at = text.find(" l\nS\n"); at != std::string::npos; at = text.find(" l\nS\n", at + 1))
    ++count;
  return count;
}

TEST_F(RenderPdfFile, DrawsActionPointsWithBoxesInsteadOfTheirMarkers) {
  const std::string path = render("- [ ] Send the notes\n- [x] ~~Book the room~~\n- Plain\n");
  const auto all = parse_words(run_tool("pdftotext -bbox '" + path + "' -").text);
  for (const Word& word : all)
    EXPECT_TRUE(word.text.find('[') == std::string::npos &&
                word.text.find(']') == std::string::npos)
        << "a marker was printed: " << word.text;
  // The text sits where a bullet's would; only the plain item has a bullet.
  EXPECT_NEAR(find(all, "Send").x, 29, kTolerance);
  EXPECT_NEAR(find(all, "~~Book").x, 29, kTolerance);
  int bullets = 0;
  for (const Word& word : all)
    bullets += word.text == "\u2022" ? 1 : 0;
  EXPECT_EQ(bullets, 1);
  // The wordmark's underline, an open box of four sides, a ticked box of six strokes.
  EXPECT_EQ(stroked_lines(path), 1 + 4 + 6);
}

TEST_F(RenderPdfFile, SpacesAHeadingOnlyBelowTheTopOfThePage) {
  const auto all = words("# Top\n\nParagraph\n\n# Lower\n\n***\n\nAfter");
  const double top = 20 + 20 * kPointToMm;
  EXPECT_NEAR(baseline(find(all, "Top"), 20), top, kTolerance);
  // Top heading: 1.4 line + 0.4 after; paragraph: one line + 1.9404 after.
  const double paragraph_y = 20 + 20 * 1.4 * kPointToMm + 0.4 * 20 * kPointToMm;
  EXPECT_NEAR(baseline(find(all, "Paragraph"), 11), paragraph_y + 11 * kPointToMm, kTolerance);
  const double lower_y = paragraph_y + 5.43312 + 1.9404 + 4.2336;
  EXPECT_NEAR(baseline(find(all, "Lower"), 20), lower_y + 20 * kPointToMm, kTolerance);
  // The thematic break draws nothing and adds 3.8808 mm.
  const double after_y = lower_y + 20 * 1.4 * kPointToMm + 0.4 * 20 * kPointToMm + 3.8808;
  EXPECT_NEAR(baseline(find(all, "After"), 11), after_y + 11 * kPointToMm, kTolerance);
  EXPECT_EQ(all.size(), 5u);
}

TEST_F(RenderPdfFile, ContinuesALongParagraphOnANewPageWithoutTheWordmark) {
  std::string text;
  for (int i = 0; i < 1200; ++i)
    text += "word" + std::to_string(i) + " ";
  const auto all = words(text);
  int pages = 0, wordmarks = 0;
  for (const Word& word : all) {
    pages = std::max(pages, word.page);
    if (word.text == "vorma") {
      ++wordmarks;
      EXPECT_EQ(word.page, 1);
    }
  }
  EXPECT_GE(pages, 2);
  EXPECT_EQ(wordmarks, 1);
  for (const Word& word : all) {
    if (word.page != 2) continue;
    EXPECT_NEAR(baseline(word, 11), 20 + 3.8808, kTolerance) << "page 2 starts at 20 mm";
    EXPECT_NEAR(word.x, 20, kTolerance);
    break;
  }
  // No line passes the bottom limit.
  for (const Word& word : all)
    EXPECT_LE(baseline(word, 11) - 11 * kPointToMm + 5.43312, 277 + kTolerance) << word.text;
}

TEST_F(RenderPdfFile, WritesEmphasisBoldAndLinksAsTheirText) {
  const auto all = words("a *slanted* and **strong** [label](https://example.test/x) "
                         "<span>raw</span>");
  EXPECT_NEAR(find(all, "slanted").x_end - find(all, "slanted").x,
              measure_text("slanted", 11, true, fonts()), kTolerance);
  EXPECT_NEAR(find(all, "strong").x_end - find(all, "strong").x,
              measure_text("strong", 11, true, fonts()), kTolerance);
  EXPECT_NEAR(find(all, "and").x_end - find(all, "and").x, measure_text("and", 11, false, fonts()),
              kTolerance);
  find(all, "label");
  find(all, "raw");
  for (const Word& word : all) {
    EXPECT_EQ(word.text.find("example"), std::string::npos);
    EXPECT_EQ(word.text.find("span"), std::string::npos);
  }
}

TEST_F(RenderPdfFile, DropsFrontMatterOnlyWhenItIsClosed) {
  const auto closed = words("---\ntitle: Hidden\n---\nShown");
  for (const Word& word : closed)
    EXPECT_NE(word.text, "Hidden");
  EXPECT_NEAR(baseline(find(closed, "Shown"), 11), 20 + 3.8808, kTolerance);
  const auto open = words("---\ntitle: Kept\nShown");
  find(open, "Kept");
}

// U+10FFFD (private use) is in no installed font.
TEST_F(RenderPdfFile, LeavesABlankWhereNoFontHasAGlyph) {
  const auto all = words("a \U0010FFFD\U0010FFFD b **c \U0010FFFD d**\n\n```\ncode\n```\nafter");
  const FontMetrics& regular = font_metrics(FontFace::regular);
  const FontMetrics& bold = font_metrics(FontFace::bold);
  const double em = 11 * kPointToMm;
  const auto advance = [&](const FontMetrics& face, char32_t c) {
    return face.advance(face.glyph(c)) / double(face.units_per_em) * em;
  };
  const double missing_regular = regular.advance(0) / double(regular.units_per_em) * em;
  const double missing_bold = bold.advance(0) / double(bold.units_per_em) * em;
  EXPECT_NEAR(find(all, "b").x - find(all, "a").x_end,
              2 * advance(regular, U' ') + 2 * missing_regular, kTolerance);
  EXPECT_NEAR(find(all, "d").x - find(all, "c").x_end, 2 * advance(bold, U' ') + missing_bold,
              kTolerance);
  // The code block's line feed leaves a missing glyph's blank before the paragraph.
  EXPECT_NEAR(find(all, "code").top, find(all, "after").top, kTolerance);
  EXPECT_NEAR(find(all, "after").x - find(all, "code").x_end, missing_regular, kTolerance);
}

TEST_F(RenderPdfFile, WritesAWordWiderThanTheLineWhole) {
  // Just past the text width, still inside the page, where pdftotext sees it.
  std::string word = "a";
  while (measure_text(word, 11, false, fonts()) <= 170)
    word += 'a';
  const auto all = words("short " + word);
  const Word& long_word = find(all, word);
  EXPECT_NEAR(long_word.x, 20, kTolerance);
  EXPECT_GT(long_word.x_end, 190);
  EXPECT_GT(long_word.top, find(all, "short").top);
}

// Other scripts, drawn with installed faces (scripts/setup installs them).
class RenderPdfScripts : public RenderPdfFile {
protected:
  std::string text_of(const std::string& path) {
    return run_tool("pdftotext -enc UTF-8 '" + path + "' -").text;
  }
  // What pdftotext reads, without the direction marks it puts around what it
  // turned (U+202A to U+202C), white space collapsed to single spaces (or,
  // with `spaces` false, dropped) and none at the end.
  std::string reading_of(const std::string& path, bool spaces = true) {
    std::string text = text_of(path);
    for (const char* mark : {"\u202A", "\u202B", "\u202C"})
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.erase(at, 3);
    std::string collapsed;
    for (char ch : text) {
      const bool space = ch == ' ' || ch == '\n' || ch == '\f';
      if (space && (!spaces || collapsed.empty() || collapsed.back() == ' ')) continue;
      collapsed += space ? ' ' : ch;
    }
    while (!collapsed.empty() && collapsed.back() == ' ')
      collapsed.pop_back();
    return collapsed;
  }
  // The lines of pdffonts for the fonts that are not the two embedded faces.
  std::vector<std::string> installed_font_lines(const std::string& path) {
    const ToolOutput fonts = run_tool("pdffonts '" + path + "'");
    std::vector<std::string> lines;
    std::size_t pos = 0;
    for (int row = 0; pos < fonts.text.size(); ++row) {
      std::size_t end = fonts.text.find('\n', pos);
      if (end == std::string::npos) end = fonts.text.size();
      const std::string line = fonts.text.substr(pos, end - pos);
      pos = end + 1;
      if (row >= 2 && !line.empty() && line.find("NotoSans-Regular ") == std::string::npos &&
          line.find("NotoSans-Bold ") == std::string::npos)
        lines.push_back(line);
    }
    return lines;
  }
};

// pdftotext puts visually ordered right-to-left text back in reading order
// with the page's majority direction as the base; where a right-to-left
// stretch meets left-to-right text, it moves the space between them, so those
// cases compare without spaces.
TEST_F(RenderPdfScripts, ExtractsEveryScriptInReadingOrder) {
  struct Case {
    std::string markdown;
    std::string extracted; // what pdftotext reads, white space collapsed
    bool spaces = true;    // false: compared without any white space
  };
  const Case cases[] = {
      {"\u4F60\u597D\u4E16\u754C, \U0001F600, \u0645\u0631\u062D\u0628\u0627",
       "\u4F60\u597D\u4E16\u754C, \U0001F600, \u0645\u0631\u062D\u0628\u0627"},
      {"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
       "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
      {"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD!",
       "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD!"},
      {"Hello \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD again",
       "Hello\u05E9\u05DC\u05D5\u05DD\u05E2\u05D5\u05DC\u05DDagain", false},
      // Ligatures (lam-alef) and Devanagari's conjuncts and vowel signs drawn
      // before their consonant.
      {"\u0644\u0627 \u0633\u0644\u0627\u0645", "\u0644\u0627 \u0633\u0644\u0627\u0645"},
      // Vowel marks placed over and under their letters.
      {"\u0645\u064E\u0631\u0652\u062D\u064E\u0628\u064B\u0627",
       "\u0645\u064E\u0631\u0652\u062D\u064E\u0628\u064B\u0627"},
      {"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E",
       "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E"},
      // An emoji with its presentation selector, which copies with it.
      {"ok \u2764\uFE0F \U0001F44D", "ok \u2764\uFE0F \U0001F44D"},
      {"\u3053\u3093\u306B\u3061\u306F\u4E16\u754C **\u592A\u5B57**",
       "\u3053\u3093\u306B\u3061\u306F\u4E16\u754C \u592A\u5B57"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markdown);
    EXPECT_EQ(reading_of(render(c.markdown), c.spaces),
              (c.spaces ? "vorma " : "vorma") + c.extracted);
  }
}

TEST_F(RenderPdfScripts, EmbedsInstalledFacesAsSubsetsWithMaps) {
  // Several hundred distinct ideographs from a face of several megabytes.
  std::string chinese;
  for (char32_t c = 0x4E00; c < 0x4E00 + 600; ++c) {
    char buffer[4];
    int length = 0;
    U8_APPEND_UNSAFE(buffer, length, c);
    chinese.append(buffer, static_cast<std::size_t>(length));
  }
  const std::string path = render("# \u05E9\u05DC\u05D5\u05DD\n\n" + chinese + " \U0001F600");
  const auto lines = installed_font_lines(path);
  ASSERT_GE(lines.size(), 3u) << "Hebrew bold, CJK and emoji faces";
  for (const std::string& line : lines) {
    EXPECT_EQ(line[6], '+') << "a subset's name starts with its tag: " << line;
    EXPECT_NE(line.find("CID TrueType"), std::string::npos) << line;
    EXPECT_NE(line.find("yes yes yes"), std::string::npos)
        << "embedded subset with a map: " << line;
  }
  EXPECT_LT(fs::file_size(path), 600'000u);
}

TEST_F(RenderPdfScripts, CountsTheCharactersNoFontHas) {
  struct Case {
    std::string markdown;
    std::size_t undrawn;
  };
  const Case cases[] = {
      {"plain Latin text, \u00E9\u00DF \u2022 \u0416", 0},
      {"\u4F60\u597D \U0001F600 \u05E9", 0},
      // White space and controls the fonts lack are not counted.
      {"a\tb\u3000c\n\n```\ncode\n```", 0},
      {"one \U0010FFFD", 1},
      {"# \U0010FFFD\U0010FFFC heading\n\n- item \U0010FFFD\n\n**\U0010FFFD**", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markdown);
    auto pdf = render_pdf("t", c.markdown, fonts());
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(pdf->undrawn_characters, c.undrawn);
  }
}

TEST_F(RenderPdfScripts, LatinTextEmbedsNoInstalledFace) {
  const std::string path = render("# Weekly sync\n\nplain **bold** \u00E9 \u0416 \u03A9 \u2022\n");
  EXPECT_TRUE(installed_font_lines(path).empty());
}

TEST_F(RenderPdfScripts, MeasuresTextWithTheFaceThatDrawsIt) {
  const std::string cjk = "\u4F60\u597D\u4E16\u754C";
  const auto all = words("a " + cjk + " b");
  const Word& word = find(all, cjk);
  EXPECT_NEAR(word.x_end - word.x, measure_text(cjk, 11, false, fonts()), kTolerance);
  // Not the four missing-glyph blanks it used to measure as.
  const FontMetrics& regular = font_metrics(FontFace::regular);
  EXPECT_GT(std::abs(measure_text(cjk, 11, false, fonts()) -
                     4 * 11 * kPointToMm * regular.advance(0) / regular.units_per_em),
            0.5);
  EXPECT_NEAR(find(all, "b").x - find(all, "a").x_end,
              2 * measure_text(" ", 11, false, fonts()) + measure_text(cjk, 11, false, fonts()),
              kTolerance);
}

// A transcript line whose speaker's name runs the other way from the words
// reads name, time and words in that order, the full stop at the words' end.
// pdftotext reads a page in its majority direction, so each line is a
// document of its own, its words outnumbering the name and the wordmark.
TEST_F(RenderPdfScripts, ReadsAMixedTranscriptLineInItsOrder) {
  struct Case {
    std::string markdown;
    std::vector<std::string> in_order; // what pdftotext reads, one after the other
  };
  const std::string sarah = "\u05E9\u05E8\u05D4";
  const std::string words = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, "
                            "\u05D0\u05E0\u05D7\u05E0\u05D5 \u05E9\u05D5\u05DC\u05D7\u05D9"
                            "\u05DD \u05D4\u05D9\u05D5\u05DD.";
  const Case cases[] = {
      {"**" + sarah + " [00:00]:** We ship the export rewrite on Friday (UTC).",
       {sarah, "00:00", "We ship the export rewrite on Friday (UTC)."}},
      // pdftotext reads the name and its time as one left-to-right stretch,
      // the time first as it is drawn; the name still comes before the words.
      {"**John [00:07]:** " + words,
       {"John", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
        "\u05D0\u05E0\u05D7\u05E0\u05D5 \u05E9\u05D5\u05DC\u05D7\u05D9\u05DD "
        "\u05D4\u05D9\u05D5\u05DD."}},
      // Long enough to wrap: the name stays at the start of the first line.
      {"**" + sarah +
           " [12:34]:** We ship the export rewrite on Friday, then the import, the search, the "
           "palette, the settings and the notices, and all of it with tests (UTC).",
       {sarah, "12:34", "We ship the export rewrite", "with tests (UTC)."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markdown);
    const std::string collapsed = reading_of(render(c.markdown));
    std::size_t at = 0;
    for (const std::string& part : c.in_order) {
      const std::size_t found = collapsed.find(part, at);
      if (found == std::string::npos) {
        ADD_FAILURE() << "\"" << part << "\" after " << at << " in " << collapsed;
        break;
      }
      at = found + part.size();
    }
    EXPECT_EQ(at, collapsed.size()) << "the full stop ends the line: " << collapsed;
  }
}

TEST_F(RenderPdfScripts, BreaksChineseTextWithoutSpacesWithinTheLine) {
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "\u4F60\u597D\u4E16\u754C\uFF0C";
  const auto all = words(text);
  ASSERT_GE(all.size(), 3u) << "a wordmark and two lines at least";
  for (const Word& word : all) {
    EXPECT_LE(word.x_end, 190 + kTolerance) << word.text;
    // Closing punctuation never starts a line.
    EXPECT_NE(word.text.rfind("\uFF0C", 0), 0u) << word.text;
  }
}

} // namespace
} // namespace vorma::app::exports
