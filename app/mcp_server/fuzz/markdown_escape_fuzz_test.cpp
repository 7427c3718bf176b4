#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/mcp_server/fuzz/input_mutator.h"
#include "app/mcp_server/fuzz/reader_fuzz.h"
#include "app/mcp_server/fuzz/seed_lines.h"
#include "app/text/markdown_escape.h"
#include "app/text/testing/markdown_reader.h"
#include "vorma-core/utf8.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

using text::testing::as_read;
using text::testing::links_to_itself;
using text::testing::MarkdownLink;
using text::testing::MarkdownReader;
using text::testing::read_markdown;

// Where the exports place an escaped value: after a fixed start that a
// reader shows as `shown_prefix`, in an element of its own.
struct Context {
  const char* name;
  std::string_view prefix;
  std::string_view shown_prefix;
  std::string_view element; // "" for a plain paragraph
};

constexpr Context kContexts[] = {
    {"paragraph", "", "", ""},
    {"heading", "# ", "", "heading"},
    {"list item", "- ", "", "item"},
    {"transcript line", "**Ann** [00:02]: ", "Ann [00:02]: ", "strong"},
};

// The kinds of node a value's text may give: its paragraphs, text, line
// breaks and the links of its addresses; a list item also brings its list.
bool allowed_kind(const std::string& kind, const Context& context) {
  static const std::set<std::string> kInline = {"document",  "paragraph", "text",
                                                "softbreak", "linebreak", "link"};
  if (kInline.contains(kind)) return true;
  return kind == context.element || (context.element == "item" && kind == "list");
}

// The lines of `text` as a reader shows them: each without its outer spaces
// and tabs, blank lines left out (a blank line only parts paragraphs).
std::string shown_lines(std::string_view text) {
  std::string out;
  const auto end_line = [&](std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return;
    if (!out.empty()) out.push_back('\n');
    out.append(line.substr(first, line.find_last_not_of(" \t") - first + 1));
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    end_line(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  end_line(text.substr(start));
  return out;
}

// The value the exports hold: stored text, so valid UTF-8, and without the
// blanks at its start, which the escaper keeps for callers that write a value
// after a start of their own (four would open a code block at a line's start).
std::string stored_value(std::string_view input) {
  std::string value = to_valid_utf8(input);
  value.erase(0, value.find_first_not_of(" \t"));
  return value;
}

bool reads_as_its_text(std::string_view input) {
  const std::string value = stored_value(input);
  const std::string escaped = text::escape_markdown_text(value);
  for (const Context& context : kContexts) {
    const std::string markdown = std::string(context.prefix) + escaped;
    const std::string expected = shown_lines(std::string(context.shown_prefix) + as_read(value));
    for (MarkdownReader reader : {MarkdownReader::CommonMark, MarkdownReader::Github}) {
      const auto reading = read_markdown(markdown, reader);
      std::string problem;
      if (const std::string shown = shown_lines(reading.text); shown != expected)
        problem = "shows \"" + printable(shown) + "\"";
      for (const MarkdownLink& link : reading.links)
        if (!links_to_itself(link))
          problem += " links \"" + printable(link.text) + "\" to \"" + printable(link.url) + "\"";
      for (auto kind = reading.kinds.begin(); kind != reading.kinds.end();
           kind = reading.kinds.upper_bound(*kind))
        if (!allowed_kind(*kind, context) ||
            (*kind == context.element && reading.kinds.count(*kind) > 1))
          problem += " makes " + std::to_string(reading.kinds.count(*kind)) + " " + *kind;
      if (!problem.empty())
        throw std::runtime_error(std::string(context.name) +
                                 (reader == MarkdownReader::Github ? " (GitHub): " : ": ") +
                                 problem + "; written \"" + printable(markdown) + "\"");
    }
  }
  return !value.empty();
}

// Fewer inputs than the other readers: each is read eight times.
TEST(MarkdownEscapeFuzz, EveryEscapedValueReadsAsItsTextWithBothReaders) {
  // Registered once here: the readers' workers only look the extensions up.
  cmark_gfm_core_extensions_ensure_registered();
  expect_seeds_read(markdown_value_lines(), reads_as_its_text);
  const ReaderCounts counts =
      fuzz_reader("Markdown escaper", markdown_value_lines(), reads_as_its_text, 30'000);
  EXPECT_GT(counts.values, 0u);
}

} // namespace
} // namespace vorma::app::mcp_server::fuzz
