/*
 * Checks wildcard matching through the compiled list, then the name-or-address rule, the skipping
 * of bad patterns and the generated expressions. Most cases sit in one table of patterns, value
 * and expected result.
 */
#include "app/calendar/attendee_exclusions.h"

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::calendar {
namespace {

struct ExclusionCase {
  std::vector<std::string> patterns;
  const char* value;
  bool excluded;
};

TEST(AttendeeExclusions, WildcardsMatchTheWholeValueWithoutRegardToCase) {
  const ExclusionCase cases[] = {
      {{"*@acme.com"}, "jo@acme.com", true},
      {{"*@acme.com"}, "jo@acme.com.evil.org", false},
      {{"*@acme.com"}, "jo@acmeXcom", false}, // a dot is only a dot
      {{"BOT*"}, "bot-scheduler@x.org", true},
      {{"BOT*"}, "robot", false},
      {{"j?@x.org"}, "jo@x.org", true},
      {{"j?@x.org"}, "joe@x.org", false},
      {{"j?@x.org"}, "é@x.org", false},
      {{"?@x.org"}, "é@x.org", true}, // one character, not one byte
      {{"Ann Lee"}, "ann lee", true},
      {{"Ann Lee"}, "Ann Leeds", false},
      {{"ÉMILE"}, "émile", true},
      {{"a+b (c) [d] {e} | ^f$ \\g/"}, "a+b (c) [d] {e} | ^f$ \\g/", true},
      {{"a+b"}, "aab", false},
      {{"*"}, "", true},
      {{"  *@acme.com \t"}, "jo@acme.com", true}, // trimmed before use
      {{"", "   "}, "anything", false},
      {{}, "anything", false},
      {{"nobody", "*@b.org"}, "x@b.org", true},
  };
  for (const auto& c : cases) {
    // Names the value and patterns in a failure message, as all rows share one assertion.
    SCOPED_TRACE(::testing::Message()
                 << c.value << " against " << ::testing::PrintToString(c.patterns));
    EXPECT_EQ(attendee_exclusions(c.patterns).matches(c.value), c.excluded);
  }
}

TEST(AttendeeExclusions, AnAttendeeIsExcludedByNameOrAddress) {
  const std::vector<std::string> patterns = {"Recruiting*", "*@spam.io"};
  const auto exclusions = attendee_exclusions(patterns);
  EXPECT_TRUE(exclusions.excludes("Recruiting team", "hr@acme.com"));
  EXPECT_TRUE(exclusions.excludes(std::nullopt, "x@spam.io"));
  EXPECT_TRUE(exclusions.excludes("Jo", "x@spam.io"));
  EXPECT_FALSE(exclusions.excludes("Jo", "jo@acme.com"));
  EXPECT_FALSE(exclusions.excludes(std::nullopt, std::nullopt));
  // Empty values are never compared, even against "*".
  const std::vector<std::string> star = {"*"};
  EXPECT_FALSE(attendee_exclusions(star).excludes(std::string(), std::string()));
  EXPECT_TRUE(attendee_exclusions(star).excludes(std::string(), "a@b.c"));
}

TEST(AttendeeExclusions, AnInvalidPatternIsSkippedWithAWarning) {
  vorma::testing::LogCapture logs;
  // Text that is not UTF-8 cannot be compiled; the valid pattern beside it still works.
  const std::vector<std::string> patterns = {"bad\xff", "*@acme.com"};
  const auto exclusions = attendee_exclusions(patterns);
  // Two patterns went in and one matcher came out, so `size()` counts what compiled, not what was
  // given.
  EXPECT_EQ(exclusions.size(), 1u);
  EXPECT_TRUE(exclusions.matches("jo@acme.com"));
  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::Warn);
  // `rfind` from position 0 is a prefix test. The rest of the line holds the replaced byte and
  // RE2's own error text, which the test leaves open.
  EXPECT_EQ(lines[0].message.rfind("[calendar::exclusions] skipping invalid pattern \"bad", 0), 0u)
      << lines[0].message;
}

TEST(AttendeeExclusions, PatternsBecomeAnchoredExpressions) {
  EXPECT_EQ(exclusion_pattern_regex("*@a.com"), "^.*@a\\.com$");
  EXPECT_EQ(exclusion_pattern_regex("a?b"), "^a.b$");
  // Each of the 13 special characters gains one backslash, which with the two anchors makes 28
  // characters.
  EXPECT_EQ(exclusion_pattern_regex("$()+./[\\]^{|}"),
            "^\\$\\(\\)\\+\\.\\/\\[\\\\\\]\\^\\{\\|\\}$");
}

} // namespace
} // namespace vorma::app::calendar
