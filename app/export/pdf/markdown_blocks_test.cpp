#include "app/export/pdf/markdown_blocks.h"

#include <gtest/gtest.h>

namespace vorma::app::exports {

void PrintTo(const TextRun& run, std::ostream* os) {
  *os << (run.bold ? "bold(" : "plain(") << '"' << run.text << "\")";
}
void PrintTo(const PdfBlock& block, std::ostream* os) {
  *os << "{kind " << static_cast<int>(block.kind) << " level " << block.level << " depth "
      << block.depth << " task " << static_cast<int>(block.task) << " runs";
  for (const TextRun& run : block.runs) {
    *os << ' ';
    PrintTo(run, os);
  }
  *os << '}';
}

namespace {

TextRun plain(std::string text) { return {std::move(text), false}; }
TextRun bold(std::string text) { return {std::move(text), true}; }

PdfBlock paragraph(std::vector<TextRun> runs) {
  return {.kind = BlockKind::paragraph, .runs = std::move(runs)};
}
PdfBlock heading(int level, std::vector<TextRun> runs) {
  return {.kind = BlockKind::heading, .level = level, .runs = std::move(runs)};
}
PdfBlock item(int depth, std::vector<TextRun> runs) {
  return {.kind = BlockKind::list_item, .depth = depth, .runs = std::move(runs)};
}
PdfBlock task(int depth, TaskMark mark, std::vector<TextRun> runs) {
  return {.kind = BlockKind::list_item, .depth = depth, .task = mark, .runs = std::move(runs)};
}
PdfBlock gap() { return {.kind = BlockKind::gap}; }

TEST(PdfPushRun, JoinsTextOfTheSameWeightAndIgnoresEmptyText) {
  std::vector<TextRun> runs;
  push_run(runs, "", false);
  EXPECT_TRUE(runs.empty());
  push_run(runs, "a", false);
  push_run(runs, " b", false);
  push_run(runs, "c", true);
  push_run(runs, "", false);
  push_run(runs, "d", true);
  push_run(runs, "e", false);
  EXPECT_EQ(runs, (std::vector<TextRun>{plain("a b"), bold("cd"), plain("e")}));
}

TEST(PdfFrontMatter, DropsOnlyAClosedLeadingBlock) {
  struct Case {
    std::string_view markdown;
    std::string_view body;
  } cases[] = {
      {"---\ntitle: x\n---\n\n\nBody", "Body"},
      {"---\ntitle: x\n--- \t\nBody", "Body"}, // trailing white space closes too
      {"---\ntitle: x\n---", ""},              // closing line at the very end
      {"---\ntitle: x\n  ---\nBody", "---\ntitle: x\n  ---\nBody"}, // indented: not a close
      {"---\ntitle: x\nBody", "---\ntitle: x\nBody"},               // never closed: nothing dropped
      {"--- \ntitle: x\n---\nBody", "--- \ntitle: x\n---\nBody"},   // opening must be exact
      {"Body\n---\n", "Body\n---\n"},
      {"---\n---\n\nBody\n\n", "Body\n\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(strip_front_matter(c.markdown), c.body) << c.markdown;
}

TEST(PdfMarkdownBlocks, MapsTheParsedDocumentToBlocks) {
  struct Case {
    std::string_view name;
    std::string_view markdown;
    std::vector<PdfBlock> blocks;
  } cases[] = {
      {"empty", "", {}},
      {"headings of every level",
       "# One\n## Two\n###### Six",
       {heading(1, {plain("One")}), heading(2, {plain("Two")}), heading(6, {plain("Six")})}},
      {"emphasis of both kinds is bold",
       "a *b* **c** d",
       {paragraph({plain("a "), bold("b"), plain(" "), bold("c"), plain(" d")})}},
      {"line breaks become spaces", "one\ntwo  \nthree", {paragraph({plain("one two three")})}},
      {"ordered and nested lists",
       "1. a\n2. b\n   - c\n",
       {item(0, {plain("a")}), item(0, {plain("b")}), item(1, {plain("c")})}},
      {"no extensions: tables and tildes stay text",
       "~~gone~~ | x |",
       {paragraph({plain("~~gone~~ | x |")})}},
      {"an item's task marker becomes its box",
       "- [ ] open\n- [x] ~~done~~\n- [X] **bold** done\n  - [ ] nested\n",
       {task(0, TaskMark::open, {plain("open")}), task(0, TaskMark::done, {plain("~~done~~")}),
        task(0, TaskMark::done, {bold("bold"), plain(" done")}),
        task(1, TaskMark::open, {plain("nested")})}},
      {"brackets elsewhere stay text",
       "- [] none\n- [y] other\n- text [ ] later\n\n[ ] a paragraph",
       {item(0, {plain("[] none")}), item(0, {plain("[y] other")}),
        item(0, {plain("text [ ] later")}), paragraph({plain("[ ] a paragraph")})}},
      {"a marker with no text stays text", "- [ ] \n", {item(0, {plain("[ ]")})}},
      {"links and images keep their text",
       "see [docs](http://x.test/a) ![alt text](p.png)",
       {paragraph({plain("see docs alt text")})}},
      {"html is left out",
       "<div>\nhidden\n</div>\n\nraw <b>bold</b> text",
       {paragraph({plain("raw bold text")})}},
      {"block quotes are paragraphs", "> quoted", {paragraph({plain("quoted")})}},
      {"a thematic break is a gap",
       "a\n\n***\n\nb",
       {paragraph({plain("a")}), gap(), paragraph({plain("b")})}},
      {"code inline keeps its text", "run `ls -l` now", {paragraph({plain("run ls -l now")})}},
      {"a code block joins the paragraph after it",
       "```\ncode\n```\nafter",
       {paragraph({plain("code\nafter")})}},
      {"a code block before a heading is its own paragraph",
       "    indented\n# H",
       {paragraph({plain("indented\n")}), heading(1, {plain("H")})}},
      {"a code block right after a tight item's text joins it",
       "- item\n  ```\n  code\n  ```\n",
       {item(0, {plain("itemcode\n")})}},
      {"a second paragraph of an item is an ordinary paragraph",
       "- first\n\n  second\n",
       {item(0, {plain("first")}), paragraph({plain("second")})}},
      {"front matter is not printed", "---\ntitle: x\n---\nBody", {paragraph({plain("Body")})}},
      {"unclosed front matter is printed",
       "---\ntitle: x",
       {gap(), paragraph({plain("title: x")})}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(markdown_blocks(c.markdown), c.blocks) << c.name;
}

} // namespace
} // namespace vorma::app::exports
