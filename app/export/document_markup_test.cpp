// A composed document read back the way its readers read it: the PDF's block
// reader, and a CommonMark reader that lets raw HTML through. The meeting's
// plain text must come out as exactly that text, its notes as Markdown.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <cmark-gfm.h>
#include <gtest/gtest.h>

#include "app/export/pdf/markdown_blocks.h"
#include "app/export/template.h"
#include "app/export/testing/pinned_zone.h"

namespace vorma::app::exports {
namespace {

using testing::kMay3At1030Utc;
using testing::PinnedZone;

const std::string kEm = " \u2014 ";

const std::vector<std::string> kAwkward = {
    "Budget & <risks>",
    "<script>alert(1)</script>",
    "<img src=x onerror=alert(1)>",
    "[x](javascript:alert(1))",
    "*Q3* _roadmap_",
    "<!-- hidden -->",
    "# not a heading",
    "1. not a list",
    "&amp; `tick` ~~x~~ | y \\",
};

DocumentSource awkward_source() {
  DocumentSource source;
  source.meeting.id = "m1";
  source.meeting.title = kAwkward[0];
  source.meeting.started_at = kMay3At1030Utc;
  source.meeting.human_notes = "Keep **this** bold";
  source.participants = {{"s1", kAwkward[2], {}, 1}};
  source.participant_names = {kAwkward[2]};
  source.participant_emails = {std::nullopt};
  content::ActionPoint point;
  point.description = kAwkward[4];
  point.status = "open";
  point.assignee_name_raw = kAwkward[3];
  source.action_points = std::vector{point};
  std::vector<content::ChapterRecord> chapters;
  for (const auto& text : kAwkward)
    chapters.push_back({"00:00", text});
  source.chapters = chapters;
  return source;
}

std::string text_of(const PdfBlock& block) {
  std::string text;
  for (const auto& run : block.runs)
    text += run.text;
  return text;
}

TEST(DocumentMarkup, ThePdfReaderShowsEachPlainValueAsItsText) {
  PinnedZone zone("UTC");
  const auto blocks = markdown_blocks(template_values(default_template_body(), awkward_source()));
  std::vector<std::string> texts;
  for (const auto& block : blocks)
    texts.push_back(text_of(block));
  ASSERT_GE(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].kind, BlockKind::heading);
  EXPECT_EQ(texts[0], kAwkward[0]);
  auto has = [&](const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  EXPECT_TRUE(has("Participants: " + kAwkward[2]));
  EXPECT_TRUE(has(kAwkward[4] + kEm + kAwkward[3])) << "the action point";
  for (const auto& text : kAwkward)
    EXPECT_TRUE(has("00:00" + kEm + text)) << text;
  // The notes are Markdown: their bold stays bold.
  bool notes_bold = false;
  for (const auto& block : blocks)
    for (const auto& run : block.runs)
      notes_bold = notes_bold || (run.text == "this" && run.bold);
  EXPECT_TRUE(notes_bold);
}

TEST(DocumentMarkup, ACommonMarkReaderMakesNoMarkupOfPlainValues) {
  PinnedZone zone("UTC");
  const std::string markdown = template_values(default_template_body(), awkward_source());
  std::unique_ptr<char, decltype(&std::free)> html(
      cmark_markdown_to_html(markdown.data(), markdown.size(), CMARK_OPT_UNSAFE), &std::free);
  const std::string page = html.get();
  for (const char* element : {"<script", "<img", "<a ", "<em>", "<code>", "<!--", "<ol", "<h1>#"})
    EXPECT_EQ(page.find(element), std::string::npos) << element << " in\n" << page;
  EXPECT_NE(page.find("<h1>Budget &amp; &lt;risks&gt;</h1>"), std::string::npos) << page;
  EXPECT_NE(page.find("<strong>this</strong>"), std::string::npos) << page;
  EXPECT_NE(page.find("00:00" + kEm + "1. not a list"), std::string::npos) << page;
}

} // namespace
} // namespace vorma::app::exports
