#include "app/mcp_server/tools/time_args.h"

#include <gtest/gtest.h>

namespace vorma::app::mcp_server {
namespace {

TEST(ParseIsoArg, ReadsDatesAndTimesAsUtcInstants) {
  struct Case {
    const char* text;
    double seconds;
  };
  const Case cases[] = {
      {"2026-11-19", 1795046400},
      {"1970-01-01", 0},
      {"+2026-+11-+19", 1795046400},
      {"2026-1-5", 1767571200},
      {"2026-11-19T09:30:00Z", 1795080600},
      {"2026-11-19T09:30:00", 1795080600}, // no offset: UTC
      {"2026-11-20T14:00:00+01:00", 1795179600},
      {"2026-11-20T14:00:00+0100", 1795179600},
      {"2026-11-20T08:00:00-05:00", 1795179600},
      {"2026-11-19T09:30:00:15Z", 1795080600}, // fields past the third are ignored
      {"2026-02-30", 1772409600},              // runs into 2 March
      {"2024-02-30", 1709251200},              // leap year: 1 March
      {"2000-02-29", 951782400},
      {"2026-11-19T24:00:00Z", 1795132800}, // no range check on the time
      {"2026-11-19T09:30:60Z", 1795080660},
      {"2026-11-19T-01:00:00Z", 1795042800},
      {"0000-03-01", -62162035200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto seconds = parse_iso_arg(c.text);
    ASSERT_TRUE(seconds);
    EXPECT_DOUBLE_EQ(*seconds, c.seconds);
  }
}

TEST(ParseIsoArg, KeepsAtMostNineFractionDigits) {
  auto millis = parse_iso_arg("2026-04-23T12:34:56.789Z");
  ASSERT_TRUE(millis);
  EXPECT_DOUBLE_EQ(*millis, 1776947696.789);
  auto seconds = parse_iso_seconds("00.1234567891");
  ASSERT_TRUE(seconds);
  EXPECT_EQ(seconds->whole, 0);
  EXPECT_DOUBLE_EQ(seconds->fraction, 0.123456789);
  auto long_fraction = parse_iso_arg("2026-11-19T09:30:00.1234567891Z");
  ASSERT_TRUE(long_fraction);
  EXPECT_DOUBLE_EQ(*long_fraction, 1795080600.123456789);
}

TEST(ParseIsoArg, RefusesEverythingElse) {
  const char* refused[] = {
      "",
      "2026-11-19T09:30Z",        // no seconds
      "2026-11-19T09:30:00+01",   // two-digit offset
      "2026-11-19T09:30:00+1:00", // three digits once the colon is gone
      "2026-11-19 09:30:00",      // space
      "2026-11-19t09:30:00z",     // lower case
      "2026-11-19T",              // no time
      "2026-11-19T09:30:00.Z",    // empty fraction
      "2026-11-19T09:30:.5Z",     // empty whole seconds
      "2026-11-19T09:30:0.5xZ",   // fraction not digits
      "2026-11-19T09:3a:00Z",     // minutes not digits
      "2026-11-19T+:30:00Z",      // a sign alone
      "2026-13-01",
      "2026-00-10",
      "2026-11-00",
      "2026-11-32",
      "-2026-11-19",   // a leading minus makes four fields
      "2026-11",       // two fields
      "2026-11-19-01", // four fields
      "yesterday",
      "2026-11-19T9223372036854775807:00:00Z",  // hours overflow the seconds
      "9223372036854775807-12-31",              // the year's seconds do not fit
      "2026-11-19T99999999999999999999:00:00Z", // past the 64-bit range
  };
  for (const char* text : refused)
    EXPECT_FALSE(parse_iso_arg(text)) << text;
}

TEST(ParseIsoArg, HelpersHoldTheirOwnRules) {
  EXPECT_EQ(remove_colons("+01:00"), "+0100");
  EXPECT_EQ(remove_colons(":::"), "");
  EXPECT_EQ(parse_iso_date("1970-01-02"), 86400);
  EXPECT_FALSE(parse_iso_date("1970-01-02T"));
  auto negative = parse_iso_seconds("-5");
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->whole, -5);
  EXPECT_EQ(negative->fraction, 0);
  EXPECT_FALSE(parse_iso_seconds("+-5"));
  EXPECT_FALSE(parse_iso_seconds("5."));
}

TEST(OptionalTimeArg, BlankIsAbsentAndARefusalNamesTheArgument) {
  struct Case {
    std::optional<std::string> value;
    std::optional<double> instant;
  };
  const Case absent_or_read[] = {
      {std::nullopt, std::nullopt}, {"", std::nullopt},
      {"   ", std::nullopt},        {"\u00a0\t", std::nullopt}, // Unicode white space
      {" 2026-11-19 ", 1795046400},
  };
  for (const auto& c : absent_or_read) {
    auto read = optional_time_arg("since", c.value);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, c.instant);
  }
  auto refused = optional_time_arg("before", std::string("yesterday"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Invalid `before`: expected an ISO 8601 date or time, e.g. "
                                     "2026-11-19 or 2026-11-19T09:30:00Z");
}

} // namespace
} // namespace vorma::app::mcp_server
