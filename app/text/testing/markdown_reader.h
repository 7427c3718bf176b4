// Reads Markdown as a CommonMark reader does, or as GitHub's does (its
// autolink, table, strike-through and task-list extensions on), and tells what
// a reader of the result sees: the text, the links and the kinds of element.
//
//   auto read = read_markdown("see <https://x.test>", MarkdownReader::Github);
//   read.links;   // {{"https://x.test", "https://x.test"}}
#pragma once

#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

namespace vorma::app::text::testing {

enum class MarkdownReader { CommonMark, Github };

struct MarkdownLink {
  std::string url;
  std::string text;
  bool operator==(const MarkdownLink&) const = default;
};

struct MarkdownReading {
  // The text shown, a line feed after each block and at each line break.
  std::string text;
  std::vector<MarkdownLink> links;
  // The kinds of node met ("paragraph", "heading", "emph", "html_inline", ...).
  std::multiset<std::string> kinds;
};

inline MarkdownReading read_markdown(const std::string& markdown, MarkdownReader reader) {
  std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(
      cmark_parser_new(CMARK_OPT_DEFAULT), &cmark_parser_free);
  if (reader == MarkdownReader::Github) {
    cmark_gfm_core_extensions_ensure_registered();
    for (const char* name : {"autolink", "table", "strikethrough", "tasklist"})
      cmark_parser_attach_syntax_extension(parser.get(), cmark_find_syntax_extension(name));
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> root(cmark_parser_finish(parser.get()),
                                                               &cmark_node_free);
  std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> iter(cmark_iter_new(root.get()),
                                                               &cmark_iter_free);
  MarkdownReading reading;
  std::vector<std::size_t> link_starts;
  for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    const cmark_node_type type = cmark_node_get_type(node);
    if (event == CMARK_EVENT_ENTER) {
      reading.kinds.insert(cmark_node_get_type_string(node));
      if (const char* literal = cmark_node_get_literal(node)) reading.text += literal;
      if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) reading.text += '\n';
      if (type == CMARK_NODE_LINK) link_starts.push_back(reading.text.size());
    }
    const bool exits = event == CMARK_EVENT_EXIT || cmark_node_first_child(node) == nullptr;
    if (exits && type == CMARK_NODE_LINK) {
      reading.links.push_back({cmark_node_get_url(node), reading.text.substr(link_starts.back())});
      link_starts.pop_back();
    }
    if (exits && (type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK) reading.text += '\n';
  }
  return reading;
}

// `value` as a CommonMark reader takes it in: U+0000 becomes U+FFFD.
inline std::string as_read(std::string_view value) {
  std::string out;
  for (char c : value)
    out += c == '\0' ? std::string("\uFFFD") : std::string(1, c);
  return out;
}

// A link to itself: to its own text, to "http://" and a "www" text, or to
// "mailto:" and an address; and, when it names a scheme, only to the web or
// to mail. (GitHub's reader links a few odd texts around "mailto:", such as
// "2.mailto:@example.com" or "b+mailto:@example.com", to themselves, from
// the text whatever its escapes.)
inline bool links_to_itself(const MarkdownLink& link) {
  std::size_t end = 0;
  while (end < link.url.size() &&
         (std::isalnum(static_cast<unsigned char>(link.url[end])) ||
          (end > 0 && std::string_view("+.-").find(link.url[end]) != std::string_view::npos)))
    ++end;
  std::string scheme;
  if (end > 0 && end < link.url.size() && link.url[end] == ':' &&
      std::isalpha(static_cast<unsigned char>(link.url[0])))
    for (char c : link.url.substr(0, end))
      scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  const bool allowed =
      scheme.empty() || scheme == "http" || scheme == "https" || scheme.ends_with("mailto");
  return allowed && (link.url == link.text || link.url == "mailto:" + link.text ||
                     (link.text.starts_with("www") && link.url == "http://" + link.text));
}

} // namespace vorma::app::text::testing
