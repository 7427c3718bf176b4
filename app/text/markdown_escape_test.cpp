#include "app/text/markdown_escape.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <cmark-gfm.h>
#include <gtest/gtest.h>

namespace vorma::app::text {
namespace {

// The HTML a CommonMark reader makes of `markdown`, raw HTML let through, as
// an unwary reader shows it.
std::string commonmark_html(const std::string& markdown) {
  std::unique_ptr<char, decltype(&std::free)> html(
      cmark_markdown_to_html(markdown.data(), markdown.size(), CMARK_OPT_UNSAFE), &std::free);
  return html.get();
}

std::string html_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out.push_back(c);
    }
  }
  return out;
}

TEST(EscapeMarkdownText, EveryValueReadsAsItsText) {
  const char* values[] = {
      "Budget & <risks>",
      "<script>alert(1)</script>",
      "<img src=x onerror=alert(1)>",
      "[x](javascript:alert(1))",
      "![x](https://x.test/a.png)",
      "*Q3* _roadmap_ **bold** __strong__",
      "<!-- hidden -->",
      "# not a heading",
      "###### six",
      "Issue #",
      "1. not a list",
      "12) nor this",
      "- nor a bullet",
      "+ nor this",
      "* nor this",
      "> no quote",
      "`code` and ``more``",
      "~~struck~~ a | b | c",
      "&amp; &#65; &copy",
      "back\\slash \\* \\",
      "<https://x.test> <a@b.test>",
      "[ref]: https://x.test",
      "Zoë 日本 — ok",
      "3.5 percent, 10-30, v1.2",
      "Plan {#id .hidden}",
  };
  for (const char* value : values) {
    SCOPED_TRACE(value);
    EXPECT_EQ(commonmark_html(escape_markdown_text(value)), "<p>" + html_text(value) + "</p>\n");
  }
}

TEST(EscapeMarkdownText, LinesAfterALineFeedAreGuardedToo) {
  // A second line that would be a setext underline, a rule or a list.
  const std::string value = "Title\n===\n---\n 2. two";
  EXPECT_EQ(escape_markdown_text(value), "Title\n\\===\n\\---\n 2\\. two");
  EXPECT_EQ(commonmark_html(escape_markdown_text(value)), "<p>Title\n===\n---\n2. two</p>\n");
}

TEST(EscapeMarkdownText, BracesGiveNoHeadingAttributes) {
  EXPECT_EQ(escape_markdown_text("Plan {#id .hidden}"), R"(Plan \{\#id .hidden\})");
}

TEST(EscapeMarkdownText, LeavesOrdinaryTextAlone) {
  for (const char* value : {"Weekly sync", "Sunday, May 3, 2026", "45m", "Q3 - plan (draft).",
                            "a-b+c=d", "Ana's 2nd review?", ""})
    EXPECT_EQ(escape_markdown_text(value), value);
}

TEST(EscapeMarkdownText, AsciiPunctuationIsWhatABackslashEscapes) {
  std::string punctuation;
  for (int c = 0; c < 128; ++c)
    if (is_ascii_punctuation(static_cast<char>(c))) punctuation.push_back(static_cast<char>(c));
  EXPECT_EQ(punctuation, "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
}

} // namespace
} // namespace vorma::app::text
