/*
 * Checks rules against instants in 2040, past the changes listed in zone files, so the answers
 * must come from the rule itself. The cases go from instant to offset, then from local time to
 * offsets, then through refused texts, and end with a real zone file.
 */
#include "app/insights/snapshot/zone_rule.h"

#include <gtest/gtest.h>

namespace vorma::app::insights {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

date::sys_seconds utc(int y, unsigned m, unsigned d, int h, int min = 0) {
  return date::sys_days{date::year{y} / m / d} + hours{h} + minutes{min};
}

TEST(ZoneRule, GivesEachInstantItsOffset) {
  struct Case {
    const char* name;
    const char* rule;
    date::sys_seconds at;
    seconds offset;
  };
  // 2040 is a leap year, which tells the two ways of counting days apart: J60 is 1 March, while a
  // plain 59 is 29 February. In "AAA3BBB" standard time is -3 and daylight time one hour more, -2.
  const Case cases[] = {
      {"London in summer", "GMT0BST,M3.5.0/1,M10.5.0", utc(2040, 7, 1, 12), hours{1}},
      {"London in winter", "GMT0BST,M3.5.0/1,M10.5.0", utc(2040, 1, 1, 12), hours{0}},
      {"London a second before the change", "GMT0BST,M3.5.0/1,M10.5.0",
       utc(2040, 3, 25, 1) - seconds{1}, hours{0}},
      {"London at the change", "GMT0BST,M3.5.0/1,M10.5.0", utc(2040, 3, 25, 1), hours{1}},
      {"London back at 01:00 UTC", "GMT0BST,M3.5.0/1,M10.5.0", utc(2040, 10, 28, 1), hours{0}},
      {"New York without dates follows the US rule", "EST5EDT", utc(2040, 7, 1, 12), hours{-4}},
      {"Sydney in its summer", "AEST-10AEDT,M10.1.0,M4.1.0/3", utc(2040, 1, 15, 0), hours{11}},
      {"Sydney in its winter", "AEST-10AEDT,M10.1.0,M4.1.0/3", utc(2040, 7, 15, 0), hours{10}},
      {"quoted names, negative change times", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
       utc(2040, 7, 1, 12), hours{-1}},
      {"an explicit daylight offset", "LHST-10:30LHDT-11,M10.1.0,M4.1.0", utc(2040, 1, 1, 0),
       hours{11}},
      {"Julian days skip 29 February", "AAA3BBB,J60,J300", utc(2040, 3, 1, 12), hours{-2}},
      {"Julian days skip 29 February, the day before", "AAA3BBB,J60,J300", utc(2040, 2, 29, 12),
       hours{-3}},
      {"zero-based days count it", "AAA3BBB,59,300", utc(2040, 2, 29, 12), hours{-2}},
      {"no daylight saving", "<+09>-9", utc(2040, 7, 1, 12), hours{9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rule = parse_zone_rule(c.rule);
    // Stops the test before an empty optional is dereferenced below.
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->offset_at(c.at), c.offset);
  }
}

TEST(ZoneRule, FindsTheOffsetsOfALocalTime) {
  const auto rule = parse_zone_rule("EST5EDT,M3.2.0,M11.1.0");
  ASSERT_TRUE(rule);
  const auto local = [](int y, unsigned m, unsigned d, int h, int min) {
    return date::local_days{date::year{y} / m / d} + hours{h} + minutes{min};
  };
  EXPECT_EQ(rule->offsets_of(local(2040, 7, 1, 12, 0)), std::vector<seconds>{hours{-4}});
  // 02:30 does not exist on this day: the clock goes from 02:00 straight to 03:00.
  EXPECT_TRUE(rule->offsets_of(local(2040, 3, 11, 2, 30)).empty());
  // 01:30 happens twice, at 05:30 UTC under -4 and at 06:30 UTC under -5. The earlier instant's
  // offset must come first.
  EXPECT_EQ(rule->offsets_of(local(2040, 11, 4, 1, 30)),
            (std::vector<seconds>{hours{-4}, hours{-5}}));
}

TEST(ZoneRule, RefusesWhatIsNotARule) {
  // Among these are a name of two letters, a name without an offset, a start without an end, month
  // 13, week 6, day J0 and a trailing letter. "GMTx" fails because all four letters are read as
  // the name, which leaves no offset.
  for (const char* text :
       {"", "GM0", "GMT", "GMTx", "EST5EDT,M3.2.0", "EST5EDT,M13.2.0,M11.1.0",
        "EST5EDT,M3.6.0,M11.1.0", "EST5EDT,J0,J100", "EST5EDT,M3.2.0,M11.1.0x", "<+0>0"})
    EXPECT_FALSE(parse_zone_rule(text)) << text;
}

// Needs the system's zone files, or a TZDIR that holds Europe/London.
TEST(ZoneRule, IsReadFromTheEndOfTheZoneFile) {
  const auto london = read_zone_rule("Europe/London");
  ASSERT_TRUE(london);
  EXPECT_EQ(london->offset_at(utc(2040, 7, 1, 12)), hours{1});
  EXPECT_FALSE(read_zone_rule("No/Such_Zone"));
  EXPECT_FALSE(read_zone_rule("../../etc/passwd"));
  EXPECT_FALSE(read_zone_rule(""));
}

} // namespace
} // namespace vorma::app::insights
