// A Markdown document as the flat list of blocks the PDF layout places:
// headings, paragraphs, list items (with their depth) and gaps, each a list of
// text runs that are plain or bold. CommonMark with no extensions; a leading
// front-matter block is dropped.
//
//   for (const PdfBlock& block : markdown_blocks(markdown)) { ... }
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::exports {

struct TextRun {
  std::string text;
  bool bold = false;
  bool operator==(const TextRun&) const = default;
};

enum class BlockKind { heading, paragraph, list_item, gap };

// A list item whose text opens with "[ ] " or "[x] " (an action point) is a
// task: it is drawn with an empty or ticked box in place of its bullet, since
// the embedded fonts have no box glyph to print.
enum class TaskMark { none, open, done };

struct PdfBlock {
  BlockKind kind = BlockKind::paragraph;
  int level = 0; // heading: 1 to 6
  int depth = 0; // list item: 0 for a top-level item
  TaskMark task = TaskMark::none; // list item: its box, without the marker in `runs`
  std::vector<TextRun> runs = {};
  bool operator==(const PdfBlock&) const = default;
};

// Appends `text` to `runs`: empty text is ignored, text with the last run's
// bold flag is joined to it, other text starts a new run.
void push_run(std::vector<TextRun>& runs, std::string_view text, bool bold);

// `markdown` without a leading "---" block closed by a "---" line (and the
// line feeds right after it); unchanged when no line closes it.
std::string_view strip_front_matter(std::string_view markdown);

// The blocks of `markdown`, front matter dropped. Emphasis of either kind is
// bold; links, images and code keep only their text; HTML is left out; a
// task item's marker becomes its `task`.
std::vector<PdfBlock> markdown_blocks(std::string_view markdown);

} // namespace vorma::app::exports
