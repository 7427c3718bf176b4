#include "app/export/actions/slack_action.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/export/actions/testing/chat_action_fixture.h"
#include "app/text/markdown_escape.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::exports {
namespace {

using testing::repeat;
using testing::scalar_count;

constexpr std::string_view kOverflow =
    "_The rest of these notes didn't fit in Slack's message limit._";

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

// The document escapes plain text for Markdown; Slack shows it without the
// backslashes, and the escaped characters make no markup of their own.
TEST(SlackText, BackslashEscapesBecomeTheirCharacters) {
  const Conversion cases[] = {
      {R"(Budget \& \<risks\>)", "Budget &amp; &lt;risks&gt;"},
      {R"(\&amp; stays text)", "&amp;amp; stays text"},
      {R"(\*Q3\* \_roadmap\_ \*\*no\*\* \~\~no\~\~)", "*Q3* _roadmap_ **no** ~~no~~"},
      {R"(\[x\](javascript:alert(1)))", "[x](javascript:alert(1))"},
      {R"(\<script\>alert(1)\</script\>)", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {R"(1\. \# \- \+ \| \` \\ \")", R"(1. # - + | ` \ ")"},
      {R"(**Ana \*x\*** said)", "*Ana *x** said"},
      {R"([a \] b](https://x.test))", "<https://x.test|a ] b>"},
      // Not escapes: a backslash before a letter, at the end, or in code.
      {R"(C:\path \n end\)", R"(C:\path \n end\)"},
      {R"(`a\*b` and ``c\_`d`` \*)", R"(`a\*b` and ``c\_`d`` *)"},
      {R"(`open \*)", R"(`open *)"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(slack_inline_to_mrkdwn(input), expected);
  }
  EXPECT_EQ(slack_line_to_mrkdwn(R"(# Budget \& \<risks\> \*Q3\*)"),
            "*Budget &amp; &lt;risks&gt; *Q3**");
  EXPECT_EQ(slack_line_to_mrkdwn(R"(\# not a heading)"), "# not a heading");
  EXPECT_EQ(slack_line_to_mrkdwn(R"(\- not a bullet)"), "- not a bullet");
  EXPECT_EQ(slack_line_to_mrkdwn(R"(\> not a quote)"), "&gt; not a quote");
}

// Addresses in plain text reach the document as autolinks; Slack shows each
// as its own link, without the brackets, and any other address as text.
TEST(SlackText, AddressesOfEscapedValuesBecomeSlackLinks) {
  const Conversion cases[] = {
      {"see https://example.com/q3_plan?a=1&b_c#x.",
       "see <https://example.com/q3_plan?a=1&amp;b_c#x>."},
      {"mail name_x@example.com, please",
       "mail <mailto:name_x@example.com|name_x@example.com>, please"},
      {"(https://x.test/a_(b)) and *https://x.test/c*",
       "(<https://x.test/a_(b)>) and *<https://x.test/c>*"},
      {"www.example.com/agenda", "www.example.com/agenda"},
      {"www.example.com/q_3", "www.example.com/q_3"},
      {"javascript:x", "javascript:x"},
      {"file:/x", "file:/x"},
      {"ftp://x.test/a_b", "ftp://x.test/a_b"},
      {"https://x.test/a>b", "https://x.test/a&gt;b"},
  };
  for (const auto& [value, expected] : cases) {
    const std::string markdown = text::escape_markdown_text(value);
    SCOPED_TRACE(markdown);
    EXPECT_EQ(slack_inline_to_mrkdwn(markdown), expected);
    EXPECT_EQ(slack_line_to_mrkdwn("- [ ] " + markdown), "• ☐ " + std::string(expected));
  }
}

TEST(SlackText, AutolinksOfTheWebAndOfMailBecomeSlackLinks) {
  const Conversion cases[] = {
      {"<https://x.test/a_b*c*>", "<https://x.test/a_b*c*>"},
      {"<HTTP://X.TEST>", "<HTTP://X.TEST>"},
      {"<a.b+c@x.test>", "<mailto:a.b+c@x.test|a.b+c@x.test>"},
      {"[see <https://x.test>](https://y.test)", "[see <https://x.test>](https://y.test)"},
      // Any other scheme, a "|" that would end Slack's target, and code stay text.
      {"<javascript:alert(1)>", "&lt;javascript:alert(1)&gt;"},
      {"<https://x.test/a|b>", "&lt;https://x.test/a|b&gt;"},
      {"`<https://x.test>`", "`&lt;https://x.test&gt;`"},
      {"\\<https://x.test\\>", "&lt;https://x.test&gt;"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(slack_inline_to_mrkdwn(input), expected) << input;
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

class SlackAction : public testing::ChatActionTest {
protected:
  ActionResult run(std::optional<std::string> url, std::string body,
                   std::string meeting_id = kMeetingId) {
    return run_slack_action(app_, pool_, meeting_id,
                            action_to(settings::SlackDestination{std::move(url)}, std::move(body)));
  }
  std::string hook_url() const { return server_.url("/services/T0001/B0001/secret"); }
};

TEST_F(SlackAction, PostsTheDocumentAsMrkdwn) {
  vorma::testing::LogCapture logs;
  server_.respond(200, "ok");
  auto sent =
      run(hook_url(), "# Weekly notes\n\n- [x] **Ship** it & <tell> [docs](https://x.test/a)\n");
  ASSERT_TRUE(sent) << sent.error().message;

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/services/T0001/B0001/secret");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_FALSE(requests[0].has_header("authorization"));
  EXPECT_EQ(
      requests[0].body,
      R"({"text":"*Weekly notes*\n\n• ☑ *Ship* it &amp; &lt;tell&gt; <https://x.test/a|docs>",)"
      R"("unfurl_links":false,"unfurl_media":false})");
  EXPECT_TRUE(sleeper_.waits().empty());
  bool logged = false;
  for (const auto& line : logs.lines())
    logged =
        logged ||
        (line.level == log::Level::Info && line.target == "vorma_app::export::actions::slack" &&
         line.message == std::string("[action] Sent meeting ") + kMeetingId + " to Slack");
  EXPECT_TRUE(logged);
}

TEST_F(SlackAction, PlainTextOfTheMeetingArrivesAsItsText) {
  exec("UPDATE meeting SET title = 'Budget & <risks> [x](javascript:alert(1)) *Q3*'");
  server_.respond(200, "ok");
  auto sent = run(hook_url(), "# {title:raw}\n");
  ASSERT_TRUE(sent) << sent.error().message;
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body,
            R"({"text":"*Budget &amp; &lt;risks&gt; [x](javascript:alert(1)) *Q3**",)"
            R"("unfurl_links":false,"unfurl_media":false})");
}

TEST_F(SlackAction, LongDocumentArrivesWithinTheLimit) {
  server_.respond(200, "ok");
  auto sent = run(hook_url(), repeat(repeat("x", 99) + "\n", 500));
  ASSERT_TRUE(sent) << sent.error().message;
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  std::string text = Json::parse(requests[0].body).at("text").get<std::string>();
  EXPECT_LE(scalar_count(text), 40000u);
  EXPECT_TRUE(text.ends_with("x\n" + std::string(kOverflow)));
}

TEST_F(SlackAction, RefusesAddressesThatAreNoSlackWebHook) {
  const std::optional<std::string> urls[] = {
      std::nullopt,
      "https://example.com/services/T/B/x",
      "http://localhost:" + std::to_string(server_.port()) + "/services/T/B/x",
      server_.url("/api/webhooks/1/x"),
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url.value_or("none"));
    auto sent = run(url, "notes");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), (ActionFailure{"no Slack webhook URL configured", 0}));
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(SlackAction, NothingToSendIsAFailureBeforeDelivery) {
  const std::string missing = "0b9e8d7c-6a5f-4e3d-8c2b-1a0f9e8d7c6b";
  auto no_meeting = run(hook_url(), "notes", missing);
  ASSERT_FALSE(no_meeting);
  EXPECT_EQ(no_meeting.error(), (ActionFailure{"Meeting not found: " + missing, 0}));

  auto blank = run(hook_url(), "\n   \n\t\n");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), (ActionFailure{"the template rendered nothing to send", 0}));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(SlackAction, RefusesAJsonPayload) {
  ResolvedAction action = action_to(settings::SlackDestination{hook_url()}, "notes");
  action.payload = settings::JsonPayload{};
  auto sent = run_slack_action(app_, pool_, kMeetingId, action);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), (ActionFailure{"Slack can only carry a markdown document", 0}));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(SlackAction, FailedDeliveryGivesTheOutcomesErrorAndAttempts) {
  server_.respond(500, "down");
  auto sent = run(hook_url(), "notes");
  ASSERT_FALSE(sent);
  EXPECT_THAT(sent.error().message, ::testing::HasSubstr("500"));
  EXPECT_EQ(sent.error().attempts, 3u);
  EXPECT_EQ(server_.requests().size(), 3u);
}

} // namespace
} // namespace vorma::app::exports
