/*
 * Checks the parser, the ordering and the text form together, since each version compared or
 * written here is first parsed from a string.
 */
#include "app/updater/semver.h"

#include <gtest/gtest.h>

namespace vorma::app::updater {
namespace {

// A refused text marks the test as failed but does not stop it; the caller goes on with 0.0.0.
SemVer v(std::string_view text) {
  auto parsed = parse_semver(text);
  EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().message);
  return parsed ? *parsed : SemVer{};
}

TEST(SemVer, OrdersAsSemanticVersioningDoes) {
  // Each is below the next.
  const char* ascending[] = {
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.0+build.1",
      "1.0.0+build.2",
      "1.0.1",
      "1.9.0",
      "1.10.0",
      "2.0.0-0",
      "2.0.0",
      "18446744073709551615.0.0",
  };
  // Only neighbours are compared, so a new entry must be inserted at its exact rank.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
  EXPECT_EQ(v("1.18.0"), v("1.18.0"));
  EXPECT_GT(v("1.19.0-beta.1"), v("1.18.0"));
  EXPECT_LT(v("1.18.0-rc.1"), v("1.18.0"));
}

TEST(SemVer, WritesTheNormalText) {
  EXPECT_EQ(v("1.19.0").text(), "1.19.0");
  EXPECT_EQ(v("1.19.0-beta.1+exp.sha.5114f85").text(), "1.19.0-beta.1+exp.sha.5114f85");
}

TEST(SemVer, RefusesWhatIsNotOneVersion) {
  // The last entry is made of digits alone but exceeds 64 bits, so it exercises the overflow check
  // rather than the character check.
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
        "1.2.3-a b", "v1.2.3", "1.2.x", " 1.2.3", "1.2.-3", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  // Build metadata may start with zeros.
  EXPECT_TRUE(parse_semver("1.2.3+001"));
}

} // namespace
} // namespace vorma::app::updater
