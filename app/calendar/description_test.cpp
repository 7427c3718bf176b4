/*
 * Checks `normalize_description` with a table of texts for line ends, trimming, blank input and
 * the length limit.
 */
#include "app/calendar/description.h"

#include <gtest/gtest.h>

namespace vorma::app::calendar {
namespace {

// Builds the long inputs around the limit.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

TEST(NormalizeDescription, UnifiesLineEndsTrimsAndCuts) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // "é" takes two bytes in UTF-8, so a limit counted in bytes would keep only 10,000 of the
  // 20,000.
  const Case cases[] = {
      {"Agenda\r\n- budget\r\n- hiring", "Agenda\n- budget\n- hiring"},
      {"  \n\tJoin here\u00a0 \r\n", "Join here"},
      {"a\rb", "a\rb"}, // a lone CR stays
      {"", std::nullopt},
      {" \r\n \u3000", std::nullopt},
      {repeat("é", 20000), repeat("é", 20000)},
      {repeat("é", 20001), repeat("é", 20000)}, // characters, not bytes
      {repeat("ab", 10001), repeat("ab", 10000)},
  };
  for (const auto& c : cases) {
    // Names the failing case by its first 40 bytes, since some texts are 40,000 bytes long.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(normalize_description(c.text), c.expected);
  }
}

} // namespace
} // namespace vorma::app::calendar
