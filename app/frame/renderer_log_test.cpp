/*
 * Checks stack reduction, escaping and line budgets through captured log lines. The logging tests
 * use their own RendererLog, so they neither spend nor depend on the budgets of the process-wide
 * one.
 */
#include "app/frame/renderer_log.h"

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app {
namespace {

TEST(ComponentNames, TakesTheNameOfEachStackLine) {
  EXPECT_EQ(
      component_names("\n    at Sidebar (http://x/app.js:1:2)\n    at App (http://x/app.js:9:1)"),
      "Sidebar < App");
  EXPECT_EQ(component_names("no stack lines here"), "");
  // A nameless line still counts as an entry, hence the leading separator.
  EXPECT_EQ(component_names("at \nat Root"), " < Root");
  // Sixty names with separators come to 827 bytes, well over the limit of 300. The ellipsis is
  // added after the cut, so its bytes are allowed on top.
  std::string long_stack;
  for (int i = 0; i < 60; ++i)
    long_stack += "at Component" + std::to_string(i) + "\n";
  const std::string names = component_names(long_stack);
  EXPECT_TRUE(names.ends_with("…"));
  EXPECT_LE(names.size(), 300u + std::string("…").size());
}

TEST(SanitizePageText, EscapesControlCharactersAndCaps) {
  EXPECT_EQ(sanitize_page_text("a\nb\r\tc\x1b[31m", 100), "a\\nb\\r\\tc\\x1b[31m");
  EXPECT_EQ(sanitize_page_text("héllo", 2), "h…");
}

TEST(RendererLog, WritesWithinItsBudgetsThenOneSuppressionLine) {
  testing::LogCapture logs;
  RendererLog log;
  // Of 23 lines, 20 are written, the 21st becomes the notice and two are dropped; of the 7 debug
  // lines below, 5 are written, one becomes the notice and one is dropped.
  for (int i = 0; i < 23; ++i)
    log.record("main", "warn", "oops", std::nullopt, std::nullopt);
  for (int i = 0; i < 7; ++i)
    log.record("main", "debug", "trace me", "app.tsx", std::nullopt);
  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 20u + 1u + 5u + 1u);
  // A level other than "debug" is written as an error, even "warn".
  EXPECT_EQ(lines[0].level, log::Level::Error);
  EXPECT_EQ(lines[0].target, "renderer");
  EXPECT_EQ(lines[0].message, "window=main source=- oops components=-");
  EXPECT_EQ(lines[20].level, log::Level::Warn);
  EXPECT_EQ(lines[20].message, "window=main level=warn further renderer lines suppressed");
  EXPECT_EQ(lines[21].level, log::Level::Debug);
  EXPECT_EQ(lines[21].message, "window=main source=app.tsx trace me");
  EXPECT_EQ(lines[26].message, "window=main level=debug further renderer lines suppressed");
}

// Newlines in both the message and the source must come out escaped, leaving one record.
TEST(RendererLog, APageCannotForgeLogLines) {
  testing::LogCapture logs;
  RendererLog log;
  log.record("main", "error", "boom\n2026-01-01T00:00:00Z ERROR vorma_app: forged",
             std::string("x\ny"), std::string("\n  at Sidebar (a.js)\n  at App (b.js)"));
  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message.find('\n'), std::string::npos);
  EXPECT_EQ(lines[0].message,
            "window=main source=x\\ny boom\\n2026-01-01T00:00:00Z ERROR vorma_app: forged "
            "components=Sidebar < App");
}

} // namespace
} // namespace vorma::app
