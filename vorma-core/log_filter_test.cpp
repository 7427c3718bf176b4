/*
 * Tests filter parsing together with the level lookup: the longest matching target wins, malformed
 * texts are refused, and errors pass for unmatched targets.
 */
#include "vorma-core/log_filter.h"

#include <gtest/gtest.h>

namespace vorma::log {
namespace {

TEST(LogFilter, MostSpecificDirectiveWins) {
  // The longest target is written last, so a lookup in written order would return info for
  // everything.
  auto filter = Filter::parse("info,vorma_app=debug,vorma_app::engine=warn");
  ASSERT_TRUE(filter) << filter.error().message;
  struct Case {
    const char* target;
    Level level;
  } cases[] = {
      {"renderer", Level::Info},
      {"vorma_app", Level::Debug},
      {"vorma_app::logging", Level::Debug},
      {"vorma_app::engine", Level::Warn},
      {"vorma_app::engine::worker", Level::Warn},
  };
  for (const auto& c : cases)
    EXPECT_EQ(filter->level_for(c.target), c.level) << c.target;
  // Debug is the most verbose of info, debug and warn.
  EXPECT_EQ(filter->max_level(), Level::Debug);
}

TEST(LogFilter, RejectsMalformedDirectives) {
  // In turn: an empty text, an unknown level, an empty target, and a space inside a target.
  for (const char* spec : {"", "info,vorma_app=loud", "=debug", "info,a b=info"}) {
    EXPECT_FALSE(Filter::parse(spec)) << spec;
  }
}

TEST(LogFilter, WithoutDefaultOnlyErrorsPass) {
  auto filter = Filter::parse("vorma_app=trace");
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->level_for("other"), Level::Error);
  EXPECT_TRUE(filter->enabled(Level::Trace, "vorma_app::x"));
}

} // namespace
} // namespace vorma::log
