#include "app/text/markdown_escape.h"

namespace vorma::app::text {

namespace {

// Characters that open or close inline markup, raw HTML, entities or GFM's
// tables and strike-through wherever they stand; "#" also closes a heading,
// and braces would give a heading attributes in readers that take them.
constexpr std::string_view kAlwaysEscaped = "\\`*_[]<>&#|~{}";
// Characters that start a list item, a thematic break or a setext underline
// only at the start of a line.
constexpr std::string_view kLineStartEscaped = "-+=";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

std::string escape_markdown_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  bool line_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      out.push_back(c);
      line_start = true;
      continue;
    }
    if (line_start && (c == ' ' || c == '\t')) {
      out.push_back(c);
      continue;
    }
    if (line_start && is_digit(c)) {
      // "12. " or "3) " would number a list: escape the mark after the digits.
      std::size_t end = i;
      while (end < text.size() && is_digit(text[end]))
        ++end;
      out.append(text.substr(i, end - i));
      if (end < text.size() && (text[end] == '.' || text[end] == ')')) {
        out.push_back('\\');
        out.push_back(text[end]);
        ++end;
      }
      i = end - 1;
      line_start = false;
      continue;
    }
    if (kAlwaysEscaped.find(c) != std::string_view::npos ||
        (line_start && kLineStartEscaped.find(c) != std::string_view::npos))
      out.push_back('\\');
    out.push_back(c);
    line_start = false;
  }
  return out;
}

} // namespace vorma::app::text
