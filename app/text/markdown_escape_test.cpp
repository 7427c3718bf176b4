#include "app/text/markdown_escape.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <gtest/gtest.h>

#include "app/text/testing/markdown_reader.h"

namespace vorma::app::text {
namespace {

using testing::as_read;
using testing::links_to_itself;
using testing::MarkdownLink;
using testing::MarkdownReader;
using testing::read_markdown;

// The HTML a CommonMark reader makes of `markdown`, raw HTML let through, as
// an unwary reader shows it.
std::string commonmark_html(const std::string& markdown) {
  std::unique_ptr<char, decltype(&std::free)> html(
      cmark_markdown_to_html(markdown.data(), markdown.size(), CMARK_OPT_UNSAFE), &std::free);
  return html.get();
}

// The HTML GitHub's reader makes of `markdown` (as `cmark-gfm -e autolink
// --unsafe` does), raw HTML let through.
std::string github_html(const std::string& markdown) {
  cmark_gfm_core_extensions_ensure_registered();
  std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(
      cmark_parser_new(CMARK_OPT_UNSAFE), &cmark_parser_free);
  cmark_parser_attach_syntax_extension(parser.get(), cmark_find_syntax_extension("autolink"));
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> root(cmark_parser_finish(parser.get()),
                                                               &cmark_node_free);
  std::unique_ptr<char, decltype(&std::free)> html(
      cmark_render_html(root.get(), CMARK_OPT_UNSAFE,
                        cmark_parser_get_syntax_extensions(parser.get())),
      &std::free);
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
    const std::string markdown = escape_markdown_text(value);
    // Addresses are links to themselves; all else is the value's text.
    std::string html = commonmark_html(markdown);
    for (std::size_t open; (open = html.find("<a href=\"")) != std::string::npos;) {
      const std::size_t text = html.find("\">", open) + 2;
      const std::size_t close = html.find("</a>", text);
      const std::string href = html.substr(open + 9, text - 2 - open - 9);
      const std::string shown = html.substr(text, close - text);
      EXPECT_TRUE(href == shown || href == "mailto:" + shown) << href;
      html = html.substr(0, open) + shown + html.substr(close + 4);
    }
    EXPECT_EQ(html, "<p>" + html_text(value) + "</p>\n");
    for (MarkdownReader reader : {MarkdownReader::CommonMark, MarkdownReader::Github})
      EXPECT_EQ(read_markdown(markdown, reader).text, std::string(value) + "\n\n");
  }
}

TEST(EscapeMarkdownText, LinesAfterALineFeedAreGuardedToo) {
  // A second line that would be a setext underline, a rule or a list; the
  // blank before the list number is left out.
  const std::string value = "Title\n===\n---\n 2. two";
  EXPECT_EQ(escape_markdown_text(value), "Title\n\\===\n\\---\n2\\. two");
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

struct Escaped {
  const char* value;
  const char* markdown;
};

TEST(EscapeMarkdownText, AddressesAreWrittenSoThatReadersLinkThemToThemselves) {
  const Escaped cases[] = {
      // Web addresses become autolinks, whose content no reader unescapes;
      // what GFM leaves outside an address stays outside and is escaped.
      {"see https://example.com/q3_plan?team=a&v=2#budget",
       "see <https://example.com/q3_plan?team=a&v=2#budget>"},
      {"https://example.com/a_b.", "<https://example.com/a_b>."},
      {"(https://x.test/a_(b))), ok?", "(<https://x.test/a_(b)>)), ok?"},
      {"*https://x.test/a*", "\\*<https://x.test/a>\\*"},
      {"https://x.test/a_ and http://x.test/b&amp;",
       "<https://x.test/a>\\_ and <http://x.test/b>\\&amp;"},
      {"HTTPS://X.TEST/Q", "<HTTPS://X.TEST/Q>"},
      {"1https://x.test", "1<https://x.test>"},
      {"https://x.test/a<b", "<https://x.test/a>\\<b"},
      {"\"https://x.test\"", "\"<https://x.test>\""},
      // E-mail addresses that fit CommonMark's e-mail autolink.
      {"mail name_x@example.com, please", "mail <name_x@example.com>, please"},
      {"a@b@c.example.", "a@<b@c.example>."},
      {"-x.y+z@example.com", "<-x.y+z@example.com>"},
      {"a@x_y.test", "a@x\\_y.test"},
      // "www." stands bare when nothing in it needs a backslash, else its dot
      // is escaped so that no reader links it with a backslash inside.
      {"www.example.com/agenda", "www.example.com/agenda"},
      {"(www.example.com)", "(www.example.com)"},
      {"www.example.com/q_3", "www\\.example.com/q\\_3"},
      {"www.example.com.*", "www\\.example.com.\\*"},
      {"www.example.com<", "www\\.example.com\\<"},
      {"awww.example.com/q_3", "awww.example.com/q\\_3"},
      // GitHub's reader ends an address only at a space, a tab or a line end:
      // a vertical tab or a form feed is part of it, before and after "www.".
      {"www.example.com\f<img src=x>", "www\\.example.com\f\\<img src=x\\>"},
      {"www.example.com\v<b>", "www\\.example.com\v\\<b\\>"},
      {"x\fwww.example.com/q_3", "x\fwww.example.com/q\\_3"},
      {"https://x.test/a\fb", "https\\://x.test/a\fb"},
      {"https://x.test/a\tb", "<https://x.test/a>\tb"},
      // No other scheme is linked: an address that cannot be an autolink
      // keeps the colon of its "://" escaped.
      {"javascript:x", "javascript:x"},
      {"file:/x", "file:/x"},
      {"ftp://x.test/a_b", "ftp\\://x.test/a\\_b"},
      {"https://x.test/a>b", "https\\://x.test/a\\>b"},
      {"https://x.test/a|b", "https\\://x.test/a\\|b"},
      {"https://x.test/&copy;x", "https\\://x.test/\\&copy;x"},
      {"ahttps://x.test/a_b", "ahttps\\://x.test/a\\_b"},
      {"https://", "https\\://"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(escape_markdown_text(c.value), c.markdown) << c.value;
}

TEST(EscapeMarkdownText, LineBreaksOfEveryFormStartLinesAndLaterLinesLoseTheirIndentation) {
  const Escaped cases[] = {
      {"Budget\r- drop <the> table\r1. one", "Budget\n\\- drop \\<the\\> table\n1\\. one"},
      {"We agreed\r\n===\r\nnext", "We agreed\n\\===\nnext"},
      {"a\r\rb", "a\n\nb"},
      {"first\n    a_b *c*\n\t- d\n \t 2) e", "first\na\\_b \\*c\\*\n\\- d\n2\\) e"},
      {"a\n\n    code?", "a\n\ncode?"},
      {"  kept", "  kept"},
      // GitHub's reader takes a delimiter row past vertical tabs and form feeds.
      {"a|b\n\v-\f|:-", "a\\|b\n\v\\-\f\\|:-"},
      {"a|b\n\f:-", "a\\|b\n\f\\:-"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(escape_markdown_text(c.value), c.markdown) << c.value;
}

TEST(EscapeMarkdownText, BothReadersLinkEachAddressToItself) {
  struct Case {
    const char* value;
    std::vector<MarkdownLink> commonmark;
    std::vector<MarkdownLink> github;
  };
  const MarkdownLink web{"https://example.com/q3_plan?a=1&b_c#x",
                         "https://example.com/q3_plan?a=1&b_c#x"};
  const MarkdownLink mail{"mailto:name_x@example.com", "name_x@example.com"};
  const Case cases[] = {
      {"see https://example.com/q3_plan?a=1&b_c#x.", {web}, {web}},
      {"name_x@example.com", {mail}, {mail}},
      {"www.example.com/agenda", {}, {{"http://www.example.com/agenda", "www.example.com/agenda"}}},
      {"www.example.com/q_3", {}, {}},
      {"javascript:x", {}, {}},
      {"file:/x", {}, {}},
      {"ftp://x.test/a_b", {}, {}},
  };
  for (const auto& c : cases) {
    const std::string markdown = escape_markdown_text(c.value);
    EXPECT_EQ(read_markdown(markdown, MarkdownReader::CommonMark).links, c.commonmark) << markdown;
    EXPECT_EQ(read_markdown(markdown, MarkdownReader::Github).links, c.github) << markdown;
  }
}

// The characters GitHub's reader might take as the end of an address: every
// C0 control, DEL, and the Unicode line breaks and no-break space.
std::vector<std::string> address_breakers() {
  std::vector<std::string> out;
  for (int c = 0; c < 0x20; ++c)
    out.emplace_back(1, static_cast<char>(c));
  for (const char* more : {"\x7F", "\u0085", "\u00A0", "\u2028", "\u2029"})
    out.emplace_back(more);
  return out;
}

TEST(EscapeMarkdownText, NoCharacterAfterAnAddressLetsMarkupThroughGithubsReader) {
  for (const std::string& breaker : address_breakers()) {
    for (const char* address : {"www.example.com", "https://example.com/a", "a_b@example.com"}) {
      const std::string value = address + breaker + "<img src=x onerror=alert(1)>";
      const std::string html = github_html(escape_markdown_text(value));
      EXPECT_EQ(html.find("<img"), std::string::npos)
          << "after " << address << " U+" << std::hex << static_cast<int>(breaker.back()) << ": "
          << html;
    }
  }
  // The value of a calendar invitation that made a live image before.
  EXPECT_EQ(github_html(escape_markdown_text("www.example.com\f<img src=x onerror=alert(1)>")),
            "<p>www.example.com\f&lt;img src=x onerror=alert(1)&gt;</p>\n");
}

// Values of a few hundred thousand characters built to make a scan that
// looks ahead from every address start cost the square of their length
// (seconds to minutes); escaped in one pass, each takes milliseconds.
TEST(EscapeMarkdownText, CraftedLongValuesAreEscapedInOnePass) {
  const auto repeated = [](std::string_view piece, std::size_t copies) {
    std::string out;
    for (std::size_t i = 0; i < copies; ++i)
      out += piece;
    return out;
  };
  struct Case {
    const char* what;
    std::string value;
    std::string markdown;
  };
  const Case cases[] = {
      {"web addresses that a \"|\" keeps from being autolinks", repeated("http://|", 40'000),
       repeated("http\\://\\|", 40'000)},
      {"web addresses holding character references", repeated("http://&a;", 32'000),
       repeated("http\\://\\&a;", 32'000)},
      {"one web address with trailing parentheses", "http://x" + repeated(")", 320'000),
       "<http://x>" + repeated(")", 320'000)},
      {"\"www.\" addresses without white space", repeated("(www.", 64'000),
       repeated("(www.", 64'000)},
      {"\"www.\" addresses that need a backslash", repeated("(www._", 53'000),
       repeated("(www\\.\\_", 53'000)},
      {"e-mail addresses", repeated("a@b.c@", 53'000), repeated("a@b.c@", 53'000)},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const std::string markdown = escape_markdown_text(c.value);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(markdown, c.markdown) << c.what;
    // Some 10 ms here: a bound far above that, and far below the square's cost.
    EXPECT_LT(took, std::chrono::seconds(1)) << c.what;
  }
}

// The lines of `text` as a reader shows them: line breaks of every form as
// line feeds, each line without its outer blanks, blank lines left out.
std::string shown_lines(std::string_view text) {
  std::string out, line;
  auto end_line = [&] {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos) {
      if (!out.empty()) out.push_back('\n');
      out.append(line, first, line.find_last_not_of(" \t") - first + 1);
    }
    line.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_line();
    } else {
      line.push_back(text[i]);
    }
  }
  end_line();
  return out;
}

// Random values from pieces of addresses, markup and line breaks, each placed
// where the documents place values; both readers must show each value's text
// (apart from the blanks that begin a line) and link nothing but addresses to
// themselves. Fixed seed, so every run reads the same values.
TEST(EscapeMarkdownText, RandomValuesReadAsTheirTextWithBothReaders) {
  const std::vector<std::string> base_pieces = {
      "https://",    "http://", "HTTPS://", "www.", "ftp://", "mailto:", "javascript:", "file:/",
      "example.com", "x@y.com", "name_x",   "a",    "b",      "é",       "1",           "2.",
      "_",           "@",       ".",        "/",    "?",      "&",       "&amp;",       "=",
      "#",           "(",       ")",        "*",    "~",      "-",       "+",           ":",
      ";",           "<",       ">",        "\\",   "`",      "[",       "]",           "!",
      ",",           "'",       "\"",       "|",    "{",      "}",       "%",           " ",
      " ",           "\n",      "\r",       "\r\n", "    ",   "\t",      "===",         "- ",
      "1. "};
  // Every control character and the Unicode line breaks and spaces, which
  // may or may not end an address or a line for a reader.
  std::vector<std::string> pieces = base_pieces;
  for (const std::string& breaker : address_breakers())
    pieces.push_back(breaker);
  struct Context {
    const char* name;
    std::string prefix;
    std::string shown_prefix;
    bool doubled_line_feeds;
    std::multiset<std::string> allowed;
  };
  const std::multiset<std::string> inline_kinds = {"document",  "paragraph", "text",
                                                   "softbreak", "linebreak", "link"};
  auto with = [&](std::initializer_list<std::string> more) {
    std::multiset<std::string> kinds = inline_kinds;
    kinds.insert(more);
    return kinds;
  };
  const Context contexts[] = {
      {"heading", "# ", "", false, with({"heading"})},
      {"transcript line", "**Ann** [00:02]: ", "Ann [00:02]: ", true, with({"strong"})},
      {"task item", "- [ ] ", "", false, with({"list", "item", "tasklist"})},
      {"paragraph", "", "", false, inline_kinds},
  };
  std::mt19937 random(106);
  int failures = 0;
  for (int round = 0; round < 20000 && failures < 10; ++round) {
    std::string value;
    for (std::uint32_t n = 1 + random() % 12; n > 0; --n)
      value += pieces[random() % pieces.size()];
    if (value.front() == ' ' || value.front() == '\t') value.insert(0, "x");
    std::string escaped = escape_markdown_text(value);
    for (const Context& context : contexts) {
      std::string markdown = context.prefix;
      for (char c : escaped)
        markdown +=
            c == '\n' && context.doubled_line_feeds ? std::string("\n\n") : std::string(1, c);
      for (MarkdownReader reader : {MarkdownReader::CommonMark, MarkdownReader::Github}) {
        const auto reading = read_markdown(markdown, reader);
        std::string shown = shown_lines(reading.text);
        if (context.allowed.contains("item") && !reading.kinds.contains("tasklist") &&
            shown.starts_with("[ ]"))
          shown = shown_lines(shown.substr(3));
        std::string problem;
        if (shown != shown_lines(context.shown_prefix + as_read(value))) problem = "shows " + shown;
        for (const auto& link : reading.links)
          if (!links_to_itself(link)) problem += " links " + link.text + " to " + link.url;
        for (auto it = reading.kinds.begin(); it != reading.kinds.end();
             it = reading.kinds.upper_bound(*it)) {
          const std::string& kind = *it;
          const std::size_t count = reading.kinds.count(kind);
          const bool counted = kind == "heading" || kind == "list" || kind == "item" ||
                               kind == "tasklist" || kind == "strong";
          if (!context.allowed.contains(kind) || (counted && count > context.allowed.count(kind)))
            problem += " makes " + std::to_string(count) + " " + kind;
        }
        if (!problem.empty() && ++failures <= 10)
          ADD_FAILURE() << context.name << (reader == MarkdownReader::Github ? " (GitHub)" : "")
                        << " " << problem << "\nvalue:    " << value << "\nmarkdown: " << markdown;
      }
    }
  }
}

} // namespace
} // namespace vorma::app::text
