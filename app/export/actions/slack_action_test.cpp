#include "app/export/actions/slack_action.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::exports {
namespace {

constexpr std::string_view kOverflow =
    "_The rest of these notes didn't fit in Slack's message limit._";

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char byte : text)
    count += (byte & 0xC0) != 0x80;
  return count;
}

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out.append(unit);
  return out;
}

struct Conversion {
  std::string_view input;
  std::string_view expected;
};

TEST(SlackText, LinesBecomeMrkdwn) {
  const Conversion cases[] = {
      {"## **Decisions**", "*Decisions*"},
      {"# Title", "*Title*"},
      {"###   Padded title  ", "*Padded title*"},
      {"####### Seven", "####### Seven"},
      {"#hashtag", "#hashtag"},
      {"#", "#"},
      {"  - [x] Ship it", "  • ☑ Ship it"},
      {"- [ ] Review *draft*", "• ☐ Review _draft_"},
      {"- [X] Upper", "• [X] Upper"},
      {"* plain item", "• plain item"},
      {"- ", "• "},
      {"-item", "-item"},
      {"> quoted & **kept**", "> quoted &amp; *kept*"},
      {">no space", "&gt;no space"},
      {"1. first | table | row", "1. first | table | row"},
      {"", ""},
      {"   ", "   "},
      {"\t\u3000- item", "\t\u3000• item"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(slack_line_to_mrkdwn(input), expected);
  }
}

TEST(SlackText, InlineMarkupEscapesAndLinks) {
  const Conversion cases[] = {
      {"a & b < c > d", "a &amp; b &lt; c &gt; d"},
      {"**bold** *it* __strong__ ~~gone~~", "*bold* _it_ *strong* ~gone~"},
      {"2 * 3 * 4", "2 * 3 * 4"},
      {"see *https://example.com/x* now", "see *https://example.com/x* now"},
      {"unpaired **bold", "unpaired *bold"},
      {"[Docs](https://x.test/?a=1&b=2)", "<https://x.test/?a=1&amp;b=2|Docs>"},
      {"[a <b>](https://x.test)", "<https://x.test|a &lt;b&gt;>"},
      {"[two words](https://x.test/a b)", "[two words](https://x.test/a b)"},
      {"[nbsp](https://x.test/a\u00a0b)", "[nbsp](https://x.test/a\u00a0b)"},
      {"[](https://x.test)", "[](https://x.test)"},
      {"[text]()", "[text]()"},
      {"[text] (https://x.test)", "[text] (https://x.test)"},
      {"[a] and [b](c) then [d](e)", "[a] and <c|b> then <e|d>"},
      {"[unclosed](https://x.test", "[unclosed](https://x.test"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(slack_inline_to_mrkdwn(input), expected);
  }
}

TEST(SlackText, DelimitedSpans) {
  struct Case {
    std::string_view text;
    std::string_view delimiter;
    char replacement;
    std::string_view expected;
  };
  const Case cases[] = {
      {"a *b* c *d*", "*", '_', "a _b_ c _d_"},
      {"*a * b*", "*", '_', "*a * b*"},
      {"**", "*", '_', "**"},
      {"* lead* *tail *", "*", '_', "* lead* *tail *"},
      {"*a://b*", "*", '_', "*a://b*"},
      {"__x__ __y__", "__", '*', "*x* *y*"},
      {"__open only", "__", '*', "__open only"},
      {"nothing here", "*", '_', "nothing here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wrap_delimited_spans(c.text, c.delimiter, c.replacement), c.expected);
  }
}

TEST(SlackText, DocumentJoinsConvertedLines) {
  EXPECT_EQ(build_slack_text("# Notes\r\n- [x] done\n\n> a & b\n"),
            "*Notes*\n• ☑ done\n\n> a &amp; b");
  EXPECT_EQ(build_slack_text("one\rtwo"), "one\rtwo");
  EXPECT_EQ(build_slack_text(""), "");
  EXPECT_EQ(build_slack_text("\n\n"), "\n");
}

TEST(SlackText, TextAtTheLimitIsKept) {
  std::string text = repeat("é", 40000);
  EXPECT_EQ(build_slack_text(text), text);
}

TEST(SlackText, LongDocumentIsCutAtALineBreak) {
  // 1000 lines of 49 two-byte letters: 50000 characters with their line feeds.
  std::string line = repeat("é", 49);
  std::string document = repeat(line + "\n", 1000);
  std::string text = build_slack_text(document);

  EXPECT_LE(scalar_count(text), 40000u);
  // 39937 characters hold 798 whole lines and part of the next.
  std::string kept = repeat(line + "\n", 797) + line;
  EXPECT_EQ(text, kept + "\n" + std::string(kOverflow));
}

TEST(SlackText, LongLineWithoutLineBreakIsCutAtTheLimit) {
  for (std::string_view lead : {"", "\n"}) {
    SCOPED_TRACE(lead.size());
    std::string text = build_slack_text(std::string(lead) + repeat("é", 50000));
    EXPECT_EQ(scalar_count(text), 40000u);
    EXPECT_EQ(text,
              std::string(lead) + repeat("é", 39937 - lead.size()) + "\n" + std::string(kOverflow));
  }
}

TEST(SlackText, TrailingWhiteSpaceBeforeTheOverflowLineGoes) {
  std::string document = repeat("x", 39900) + " \u3000" + repeat(" ", 200);
  std::string text = build_slack_text(document);
  EXPECT_EQ(text, repeat("x", 39900) + "\n" + std::string(kOverflow));
}

} // namespace
} // namespace vorma::app::exports
