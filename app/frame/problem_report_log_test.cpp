#include "app/frame/problem_report_log.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

using vorma::testing::TempFolder;
using vorma::testing::write_file;

std::string numbered_lines(int first, int last, std::string_view end = "\n") {
  std::string text;
  for (int i = first; i <= last; ++i)
    text += fmt::format("line {}{}", i, end);
  return text;
}

TEST(LogLines, SplitsOnLineFeedsAndDropsCarriageReturnsBeforeThem) {
  EXPECT_EQ(split_log_lines("a\r\nb\nc"), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(split_log_lines("a\n\nb\n"), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(split_log_lines("a\r"), (std::vector<std::string_view>{"a\r"}));
  EXPECT_TRUE(split_log_lines("").empty());
}

TEST(LogTail, KeepsTheLastLinesWithoutAFinalLineFeed) {
  EXPECT_EQ(log_tail(numbered_lines(1, 10), 500), numbered_lines(1, 9) + "line 10");
  EXPECT_EQ(log_tail(numbered_lines(1, 600, "\r\n"), 500), numbered_lines(101, 599) + "line 600");
  EXPECT_EQ(log_tail("", 500), "");
}

TEST(PanicExcerpt, StartsAtTheFirstPanicAmongTheLastLines) {
  std::string log = numbered_lines(1, 100) + "x Panic on thread 'a': one\n" + numbered_lines(1, 5) +
                    "x Panic on thread 'b': two\nend\n";
  auto excerpt = panic_excerpt(log, 250);
  ASSERT_TRUE(excerpt.has_value());
  EXPECT_EQ(*excerpt, "x Panic on thread 'a': one\n" + numbered_lines(1, 5) +
                          "x Panic on thread 'b': two\nend");

  std::string old = "Panic on thread 'a'\n" + numbered_lines(1, 250);
  EXPECT_FALSE(panic_excerpt(old, 250).has_value());
  EXPECT_TRUE(panic_excerpt("Panic on thread 'a'\n" + numbered_lines(1, 249), 250).has_value());
}

class LogExcerpt : public ::testing::Test {
protected:
  TempFolder dir{"vorma-report-log"};
  std::filesystem::path current() const { return dir.path() / "vorma.log"; }
};

TEST_F(LogExcerpt, FixedTextsForMissingPathUnreadableOrInvalidFile) {
  EXPECT_EQ(problem_report_log_excerpt(std::nullopt), "[log file not available]");
  EXPECT_EQ(problem_report_log_excerpt(current()), "[could not read log file]");
  write_file(current(), "fine\n\xC3\x28 broken\n");
  EXPECT_EQ(problem_report_log_excerpt(current()), "[could not read log file]");
}

TEST_F(LogExcerpt, TailAloneWithoutAPanicInThePreviousLog) {
  write_file(current(), numbered_lines(1, 600));
  write_file(dir.path() / "vorma-prev.log", "quiet run\n");
  EXPECT_EQ(problem_report_log_excerpt(current()), numbered_lines(101, 599) + "line 600");
}

TEST_F(LogExcerpt, PreviousPanicIsAppendedAndEverythingIsRedacted) {
  write_file(current(), "now: mail me at ann@example.com\n");
  write_file(dir.path() / "vorma-prev.log",
             "before\nERROR Panic on thread 'main': bob@example.org said no\nafter\n");
  EXPECT_EQ(problem_report_log_excerpt(current()),
            "now: mail me at <address>\n"
            "[previous session log contains a panic; excerpt follows]\n"
            "ERROR Panic on thread 'main': <address> said no\nafter");
}

TEST_F(LogExcerpt, InvalidPreviousLogCountsAsNone) {
  write_file(current(), "now\n");
  write_file(dir.path() / "vorma-prev.log", "Panic on thread 'x' \xFF\n");
  EXPECT_EQ(problem_report_log_excerpt(current()), "now");
}

TEST(RedactLogText, Table) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain text", "nothing to hide here", "nothing to hide here"},
      {"address in a line", "sent to Ann.Lee+x@Example.COM ok", "sent to <address> ok"},
      {"encoded at-sign", "user=ann%40example.com&x", "user=<address>&x"},
      {"unicode local part", "von jürgen.müller@beispiel.de.", "von <address>."},
      {"unicode domain", "to 用户@例子.广告 now", "to <address> now"},
      {"punycode domain", "to a@xn--fsqu00a.xn--3lr804guic now", "to <address> now"},
      {"image scale suffix", "loaded icon@2x.png and logo@3x.webp",
       "loaded icon@2x.png and logo@3x.webp"},
      {"one-letter top level", "a@b.c stays", "a@b.c stays"},
      {"two addresses", "a@x.io,b@y.io", "<address>,<address>"},
      {"url query and fragment", "GET https://api.example.com/v1/items?key=secret#part done",
       "GET https://api.example.com/v1/items?<query>#<fragment> done"},
      {"url fragment only", "open http://x.example/p#access_token=abc",
       "open http://x.example/p#<fragment>"},
      {"url trailing punctuation", "(see https://x.example/a?b=c).",
       "(see https://x.example/a?<query>)."},
      {"url without query", "at https://x.example/a/b, fine", "at https://x.example/a/b, fine"},
      {"url user information", "db postgres://admin:pw@db.example:5432/x",
       "db postgres://<userinfo>@db.example:5432/x"},
      {"email in url path", "https://x.example/u/ann@example.com/p",
       "https://x.example/u/<address>/p"},
      {"slack hook", "posting to https://hooks.slack.com/services/T0/B0/XYZ now",
       "posting to <webhook> now"},
      {"discord hook", "https://discord.com/api/webhooks/123/abc", "<webhook>"},
      {"teams hook", "https://contoso.webhook.office.com/webhookb2/abc@def/IncomingWebhook/x",
       "<webhook>"},
      {"generic hook path", "url=https://n8n.example/webhook/4f2a-77 sent", "url=<webhook> sent"},
      {"bearer token",
       "Authorization: Bearer eyJhbGciOi.J9x-_y/z+=", "Authorization: Bearer <token>"},
      {"bearer lower case", "auth bearer   abcdefgh1234 end", "auth bearer   <token> end"},
      {"bearer prose", "the bearer of news", "the bearer of news"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(redact_log_text(c.in), c.out) << c.name;
}

} // namespace
} // namespace vorma::app
