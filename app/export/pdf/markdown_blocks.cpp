#include "app/export/pdf/markdown_blocks.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <cmark-gfm.h>

#include "app/export/pdf/utf8_text.h"

namespace vorma::app::exports {
namespace {

struct NodeDeleter {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterDeleter {
  void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

// Moves a leading "[ ] " or "[x] " of a list item's text into its task mark.
void take_task_marker(PdfBlock& item) {
  if (item.runs.empty()) return;
  std::string& text = item.runs.front().text;
  if (text.size() < 4 || text[0] != '[' || text[2] != ']' || text[3] != ' ') return;
  if (text[1] == ' ')
    item.task = TaskMark::open;
  else if (text[1] == 'x' || text[1] == 'X')
    item.task = TaskMark::done;
  else
    return;
  text.erase(0, 4);
  if (text.empty()) item.runs.erase(item.runs.begin());
}

// The state of the walk over the parser's events; see flush() for when a
// block is made.
class BlockBuilder {
public:
  void start_paragraph() {
    if (!pending_) pending_ = PdfBlock{.kind = BlockKind::paragraph};
  }
  void start_heading(int level) {
    flush();
    pending_ = PdfBlock{.kind = BlockKind::heading, .level = level};
  }
  void start_list() { list_depth_ = std::min(list_depth_ + 1, 255); }
  void end_list() { list_depth_ = std::max(list_depth_ - 1, 0); }
  void start_item() {
    flush();
    pending_ = PdfBlock{.kind = BlockKind::list_item, .depth = std::max(list_depth_ - 1, 0)};
  }
  void start_emphasis() { ++emphasis_; }
  void end_emphasis() { emphasis_ = std::max(emphasis_ - 1, 0); }
  void text(std::string_view text) { push_run(runs_, text, emphasis_ > 0); }
  void gap() {
    flush();
    blocks_.push_back(PdfBlock{.kind = BlockKind::gap});
  }

  // Pending text becomes one block of the pending kind (a paragraph when none
  // is pending); without text only the pending kind is cleared.
  void flush() {
    if (!runs_.empty()) {
      PdfBlock block = pending_.value_or(PdfBlock{.kind = BlockKind::paragraph});
      block.runs = std::move(runs_);
      if (block.kind == BlockKind::list_item) take_task_marker(block);
      blocks_.push_back(std::move(block));
      runs_.clear();
    }
    pending_.reset();
  }

  std::vector<PdfBlock> finish() && {
    flush();
    return std::move(blocks_);
  }

private:
  std::vector<PdfBlock> blocks_;
  std::vector<TextRun> runs_;
  std::optional<PdfBlock> pending_;
  int list_depth_ = 0;
  int emphasis_ = 0;
};

// A tight list's items hold their text directly, not in paragraphs: their
// paragraph boundaries open and close nothing, so code right after an item's
// text stays in that item.
bool in_tight_item(cmark_node* paragraph) {
  cmark_node* item = cmark_node_parent(paragraph);
  if (!item || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
  cmark_node* list = cmark_node_parent(item);
  return list && cmark_node_get_list_tight(list) != 0;
}

std::string_view literal(cmark_node* node) {
  const char* text = cmark_node_get_literal(node);
  return text ? std::string_view(text) : std::string_view();
}

void enter(BlockBuilder& builder, cmark_node* node) {
  const auto type = cmark_node_get_type(node);
  if (type == CMARK_NODE_PARAGRAPH) {
    if (!in_tight_item(node)) builder.start_paragraph();
  } else if (type == CMARK_NODE_HEADING) {
    builder.start_heading(cmark_node_get_heading_level(node));
  } else if (type == CMARK_NODE_LIST) {
    builder.start_list();
  } else if (type == CMARK_NODE_ITEM) {
    builder.start_item();
  } else if (type == CMARK_NODE_EMPH || type == CMARK_NODE_STRONG) {
    builder.start_emphasis();
  } else if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE || type == CMARK_NODE_CODE_BLOCK) {
    builder.text(literal(node));
  } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
    builder.text(" ");
  } else if (type == CMARK_NODE_THEMATIC_BREAK) {
    builder.gap();
  }
}

void exit(BlockBuilder& builder, cmark_node* node) {
  const auto type = cmark_node_get_type(node);
  if (type == CMARK_NODE_PARAGRAPH) {
    if (!in_tight_item(node)) builder.flush();
  } else if (type == CMARK_NODE_HEADING || type == CMARK_NODE_ITEM) {
    builder.flush();
  } else if (type == CMARK_NODE_EMPH || type == CMARK_NODE_STRONG) {
    builder.end_emphasis();
  } else if (type == CMARK_NODE_LIST) {
    builder.end_list();
  }
}

} // namespace

void push_run(std::vector<TextRun>& runs, std::string_view text, bool bold) {
  if (text.empty()) return;
  if (!runs.empty() && runs.back().bold == bold) {
    runs.back().text.append(text);
    return;
  }
  runs.push_back(TextRun{std::string(text), bold});
}

std::string_view strip_front_matter(std::string_view markdown) {
  constexpr std::string_view opening = "---\n";
  if (!markdown.starts_with(opening)) return markdown;
  std::size_t line_start = opening.size();
  while (line_start < markdown.size()) {
    std::size_t line_end = markdown.find('\n', line_start);
    line_end = line_end == std::string_view::npos ? markdown.size() : line_end + 1;
    const std::string_view line = markdown.substr(line_start, line_end - line_start);
    if (line.substr(0, trimmed_end(line)) == "---") {
      std::size_t rest = line_end;
      while (rest < markdown.size() && markdown[rest] == '\n')
        ++rest;
      return markdown.substr(rest);
    }
    line_start = line_end;
  }
  return markdown;
}

std::vector<PdfBlock> markdown_blocks(std::string_view markdown) {
  const std::string_view body = strip_front_matter(markdown);
  BlockBuilder builder;
  if (body.empty()) return std::move(builder).finish();
  std::unique_ptr<cmark_node, NodeDeleter> document(
      cmark_parse_document(body.data(), body.size(), CMARK_OPT_DEFAULT));
  if (!document) return std::move(builder).finish();
  std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document.get()));
  for (auto event = cmark_iter_next(iter.get()); event != CMARK_EVENT_DONE;
       event = cmark_iter_next(iter.get())) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (event == CMARK_EVENT_ENTER)
      enter(builder, node);
    else if (event == CMARK_EVENT_EXIT)
      exit(builder, node);
  }
  return std::move(builder).finish();
}

} // namespace vorma::app::exports
