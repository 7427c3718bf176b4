#include "app/export/filename.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/export/testing/pinned_zone.h"

namespace vorma::app::exports {
namespace {

using testing::kMay3At1030Berlin;
using testing::kMay3At1030Utc;
using testing::PinnedZone;

TEST(TitleSlug, FollowsTheSlugRules) {
  struct Case {
    const char* title;
    const char* slug;
  };
  const Case cases[] = {
      {"Q3 Planning: Budget & Hiring!", "q3-planning-budget-hiring"},
      {"  Hello,   World!  ", "hello-world"},
      {"?!... --", ""},
      {"Ärger über Öl", "rger-ber-l"},
      {"日本語", ""},
      {"WEEKLY Sync", "weekly-sync"},
      {"a--b__c", "a-b-c"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(title_slug(c.title), c.slug) << c.title;
}

TEST(RuleDateParts, AreLocalWallClockParts) {
  PinnedZone zone("Europe/Berlin");
  const auto parts = rule_date_parts(kMay3At1030Berlin + 0.9);
  EXPECT_EQ(parts.year, "2026");
  EXPECT_EQ(parts.month, "05");
  EXPECT_EQ(parts.day, "03");
  EXPECT_EQ(parts.hour, "10");
  EXPECT_EQ(parts.minute, "30");
}

TEST(RuleDateParts, AnUnrepresentableStartIsTheEpoch) {
  PinnedZone zone("UTC");
  for (double start : {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
    const auto parts = rule_date_parts(start);
    EXPECT_EQ(parts.year + parts.month + parts.day + parts.hour + parts.minute, "197001010000")
        << start;
  }
}

TEST(RuleDateParts, TruncateTowardZero) {
  PinnedZone zone("UTC");
  // -0.5 s is the epoch itself, not the second before it.
  EXPECT_EQ(rule_date_parts(-0.5).year, "1970");
  EXPECT_EQ(rule_date_parts(-1).year, "1969");
}

TEST(ExpandRuleTokens, ReplacesKnownTokensAndKeepsTheRest) {
  const RuleDateParts parts{"2026", "05", "03", "10", "30"};
  struct Case {
    const char* rule;
    const char* expanded;
  };
  const Case cases[] = {
      {"{date}-{time}-{title}", "2026-05-03-10-30-slug"},
      {"{year}{month}{day}{hour}{minute}", "202605031030"},
      {"{date}-{client}", "2026-05-03-{client}"},
      {"{date:iso}", "{date:iso}"},
      {"{ date}", "{ date}"},
      {"{{title}}", "{slug}"},
      {"a{b{date}", "a{b2026-05-03"},
      {"open{", "open{"},
      {"close}", "close}"},
      {"{Year}", "{Year}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expand_rule_tokens(c.rule, parts, "slug"), c.expanded) << c.rule;
}

TEST(SuggestedFilename, RendersNormalisesAndFallsBack) {
  PinnedZone zone("UTC");
  struct Case {
    const char* rule;
    std::optional<std::string> title;
    const char* stem;
  };
  const Case cases[] = {
      {"{date}-{time}-{title}", "Weekly Sync", "2026-05-03-10-30-weekly-sync"},
      {"{date}-{time}-{title}", std::nullopt, "2026-05-03-10-30"},
      {"{title}", std::nullopt, "2026-05-03-10-30"},
      {"{title}", "?!", "2026-05-03-10-30"},
      {"{date} notes", std::nullopt, "2026-05-03-notes"},
      {"{date}/{title}", "Weekly Sync", "2026-05-03-10-30-weekly-sync"},
      {"{date}\\x", "Weekly Sync", "2026-05-03-10-30-weekly-sync"},
      {"{date}-{client}", std::nullopt, "2026-05-03-{client}"},
      {"  __{date} .. notes--", std::nullopt, "2026-05-03-notes"},
      {"{date}\u00a0\u2003notes", std::nullopt, "2026-05-03-notes"},
      {"{date}_._{time}", std::nullopt, "2026-05-03_10-30"},
      {"{title}: draft", "Plan", "plan:-draft"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(suggested_filename(c.rule, c.title, kMay3At1030Utc), c.stem) << c.rule;
}

TEST(SuggestedFilename, NulInTheRuleFallsBack) {
  PinnedZone zone("UTC");
  const std::string rule("{date}\0x", 8);
  EXPECT_EQ(render_filename_rule(rule, std::nullopt, kMay3At1030Utc),
            std::string("2026-05-03\0x", 12));
  EXPECT_EQ(suggested_filename(rule, std::nullopt, kMay3At1030Utc), "2026-05-03-10-30");
}

TEST(RenderFilenameRule, HasNoFallback) {
  PinnedZone zone("UTC");
  EXPECT_EQ(render_filename_rule("{title}", std::nullopt, kMay3At1030Utc), "");
  EXPECT_EQ(render_filename_rule("a/b", std::nullopt, kMay3At1030Utc), "a/b");
}

} // namespace
} // namespace vorma::app::exports
