// A time zone's rule for every year after its listed changes: the POSIX TZ
// text at the end of the zone's TZif file ("GMT0BST,M3.5.0/1,M10.5.0").
// Debian's zone files list daylight-saving changes only up to 2037 and the
// date library reads nothing past them, so without this rule a zone keeps
// standard time for ever after 2037.
//
//   auto rule = parse_zone_rule("CET-1CEST,M3.5.0,M10.5.0/3");
//   std::chrono::seconds offset = rule->offset_at(instant);   // +01:00 or +02:00
//   auto rule = read_zone_rule("Europe/Paris");               // from its zone file
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include <date/date.h>

namespace vorma::app::insights {

// When in the year a change happens: the day and the local time of day.
struct RuleDay {
  enum class Kind { Julian, ZeroBased, MonthWeekDay };
  Kind kind = Kind::MonthWeekDay;
  int day = 0;   // Jn: 1-365, never counting 29 February; n: 0-365; Mm.w.d: weekday 0-6
  int month = 0; // Mm.w.d: 1-12
  int week = 0;  // Mm.w.d: 1-5, 5 being the last
  std::chrono::seconds time{2 * 3600};
};

struct ZoneRule {
  std::chrono::seconds standard{0};             // east of UTC
  std::optional<std::chrono::seconds> daylight; // none: standard time all year
  RuleDay start;                                // into daylight time, in standard time
  RuleDay end;                                  // back to standard time, in daylight time

  // The offset from UTC at `instant`.
  std::chrono::seconds offset_at(date::sys_seconds instant) const;
  // The offsets that make `local` an instant: one, two for a repeated hour
  // (the earlier instant's offset first), none for a skipped one.
  std::vector<std::chrono::seconds> offsets_of(date::local_seconds local) const;
};

// Nothing for text that is not a POSIX TZ rule.
std::optional<ZoneRule> parse_zone_rule(std::string_view text);

// The rule at the end of the zone file of `zone_name` under the system's
// zone folder ($TZDIR, else /usr/share/zoneinfo); nothing when the file has
// none or cannot be read.
std::optional<ZoneRule> read_zone_rule(std::string_view zone_name);

} // namespace vorma::app::insights
