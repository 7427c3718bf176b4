/*
 * Reads a POSIX TZ rule and works out UTC offsets from it. read_zone_rule takes the last line of a
 * TZif file and hands it to parse_zone_rule, which drives RuleReader from left to right and gives
 * up at the first part that does not fit. The resulting ZoneRule computes the two changes of a
 * year on demand: offset_at compares an instant with them, and offsets_of tries each offset
 * through offset_at.
 */
#include "app/insights/snapshot/zone_rule.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace vorma::app::insights {
namespace {

using std::chrono::seconds;

// Reads a POSIX TZ text from the front.
class RuleReader {
public:
  // Keeps a view and no copy, so the text must outlive the reader. After a failed read the
  // position is not put back, and callers drop the whole text.
  explicit RuleReader(std::string_view text) : text_(text) {}

  bool done() const { return at_ == text_.size(); }
  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool next_is(char c) const { return at_ < text_.size() && text_[at_] == c; }
  bool next_is_name() const {
    return at_ < text_.size() &&
           (text_[at_] == '<' || std::isalpha(static_cast<unsigned char>(text_[at_])));
  }

  // "GMT" or "<+03>": at least three characters.
  bool name() {
    if (take('<')) {
      const auto close = text_.find('>', at_);
      // Counts the characters between the brackets: "<+03>" has three and passes, "<+0>" has two
      // and is refused.
      if (close == std::string_view::npos || close - at_ < 3) return false;
      at_ = close + 1;
      return true;
    }
    const std::size_t from = at_;
    while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_])))
      ++at_;
    return at_ - from >= 3;
  }

  // Digits up to `most`. The limit is checked after each digit, so a long run of digits stops
  // early and cannot overflow the int. No digit at all is a failure, not 0.
  std::optional<int> number(int most) {
    const std::size_t from = at_;
    int value = 0;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
      value = value * 10 + (text_[at_++] - '0');
      if (value > most) return std::nullopt;
    }
    if (at_ == from) return std::nullopt;
    return value;
  }

  // [+-]hh[:mm[:ss]], hours up to `most_hours`.
  std::optional<seconds> clock(int most_hours) {
    const bool negative = take('-');
    if (!negative) take('+');
    const auto hours = number(most_hours);
    if (!hours) return std::nullopt;
    // Sums up the size first and applies the sign at the end, so "-10:30" is -(36000 + 1800) =
    // -37800 seconds and the minutes count in the same direction as the hours.
    int total = *hours * 3600;
    if (take(':')) {
      const auto minutes = number(59);
      if (!minutes) return std::nullopt;
      total += *minutes * 60;
      if (take(':')) {
        const auto secs = number(59);
        if (!secs) return std::nullopt;
        total += *secs;
      }
    }
    return seconds{negative ? -total : total};
  }

  // One change date, with an optional time after a slash. Without the slash the default of RuleDay
  // stands, 02:00.
  std::optional<RuleDay> day() {
    RuleDay day;
    if (take('M')) {
      const auto month = number(12);
      if (!month || *month < 1 || !take('.')) return std::nullopt;
      const auto week = number(5);
      if (!week || *week < 1 || !take('.')) return std::nullopt;
      const auto weekday = number(6);
      if (!weekday) return std::nullopt;
      // For this kind `day` holds the weekday, 0 being Sunday, and not a day of the year.
      day = {RuleDay::Kind::MonthWeekDay, *weekday, *month, *week};
    } else if (take('J')) {
      const auto n = number(365);
      if (!n || *n < 1) return std::nullopt;
      day = {RuleDay::Kind::Julian, *n, 0, 0};
    } else {
      const auto n = number(365);
      if (!n) return std::nullopt;
      day = {RuleDay::Kind::ZeroBased, *n, 0, 0};
    }
    if (take('/')) {
      // The extension of TZif version 3: -167 to 167 hours.
      const auto time = clock(167);
      if (!time) return std::nullopt;
      day.time = *time;
    }
    return day;
  }

private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The local midnight that starts `day` in `year`.
date::local_days day_in_year(const RuleDay& day, date::year year) {
  using date::days;
  const date::local_days first{year / date::January / 1};
  switch (day.kind) {
  case RuleDay::Kind::Julian: {
    // Day 60 is always 1 March: 29 February is never counted.
    const int skip = year.is_leap() && day.day >= 60 ? 1 : 0;
    // J60 in a leap year is 60 - 1 + 1 = 60 days after 1 January, which is 1 March. In other years
    // it is 59 days, again 1 March.
    return first + days{day.day - 1 + skip};
  }
  // Here 29 February counts: 59 is that day in a leap year and 1 March in others.
  case RuleDay::Kind::ZeroBased: return first + days{day.day};
  case RuleDay::Kind::MonthWeekDay: break;
  }
  const date::month month{static_cast<unsigned>(day.month)};
  const date::weekday weekday{static_cast<unsigned>(day.day)};
  // Week 5 means the last such weekday, even in a month that has only four of them.
  if (day.week == 5) return date::local_days{year / month / weekday[date::last]};
  return date::local_days{year / month / weekday[static_cast<unsigned>(day.week)]};
}

} // namespace

seconds ZoneRule::offset_at(date::sys_seconds instant) const {
  if (!daylight) return standard;
  // The year is that of the local date in standard time, because the rule's dates are local. Near
  // New Year the UTC year can differ.
  const auto year = date::year_month_day{date::floor<date::days>(instant + standard)}.year();
  // Each change is written in the local time in force just before it, hence the two different
  // offsets. For New York, 02:00 in March is 07:00 UTC and 02:00 in November is 06:00 UTC.
  const date::sys_seconds begins{(day_in_year(start, year) + start.time).time_since_epoch() -
                                 standard};
  const date::sys_seconds ends{(day_in_year(end, year) + end.time).time_since_epoch() - *daylight};
  // In the southern hemisphere daylight time runs over New Year, so `begins` is later than `ends`.
  // Standard time is then the stretch from `ends` up to `begins`, and the rest is daylight time.
  const bool in_daylight =
      begins < ends ? instant >= begins && instant < ends : !(instant >= ends && instant < begins);
  return in_daylight ? *daylight : standard;
}

std::vector<seconds> ZoneRule::offsets_of(date::local_seconds local) const {
  std::vector<seconds> found;
  // The larger offset gives the earlier instant.
  std::vector<seconds> candidates{standard};
  // Equal offsets are tried once, or the same instant would be reported twice.
  if (daylight && *daylight != standard) {
    if (*daylight > standard)
      candidates.insert(candidates.begin(), *daylight);
    else
      candidates.push_back(*daylight);
  }
  // An offset counts only if it is in force at the instant it leads to. In New York's skipped
  // 02:30, -4 gives 06:30 UTC, still standard time, and -5 gives 07:30 UTC, already daylight time,
  // so neither fits.
  for (const seconds offset : candidates)
    if (offset_at(date::sys_seconds{local.time_since_epoch() - offset}) == offset)
      found.push_back(offset);
  return found;
}

std::optional<ZoneRule> parse_zone_rule(std::string_view text) {
  RuleReader reader(text);
  ZoneRule rule;
  if (!reader.name()) return std::nullopt;
  // POSIX offsets count west of UTC.
  const auto standard = reader.clock(24);
  if (!standard) return std::nullopt;
  // "EST5" becomes -18000 seconds and "CET-1" becomes +3600.
  rule.standard = -*standard;
  if (reader.done()) return rule;
  if (!reader.next_is_name() || !reader.name()) return std::nullopt;
  // Without an offset of its own, daylight time is one hour ahead of standard time.
  rule.daylight = rule.standard + seconds{3600};
  if (!reader.done() && !reader.next_is(',')) {
    // An explicit daylight offset comes before the dates.
    const auto daylight = reader.clock(24);
    if (!daylight) return std::nullopt;
    rule.daylight = -*daylight;
  }
  // Without dates POSIX leaves the changes to the implementation; the US
  // rule is the customary default.
  if (reader.done()) {
    rule.start = {RuleDay::Kind::MonthWeekDay, 0, 3, 2};
    rule.end = {RuleDay::Kind::MonthWeekDay, 0, 11, 1};
    return rule;
  }
  if (!reader.take(',')) return std::nullopt;
  const auto start = reader.day();
  if (!start || !reader.take(',')) return std::nullopt;
  const auto end = reader.day();
  // Text left over after the second date refuses the whole rule.
  if (!end || !reader.done()) return std::nullopt;
  rule.start = *start;
  rule.end = *end;
  return rule;
}

std::optional<ZoneRule> read_zone_rule(std::string_view zone_name) {
  // An empty name would point at the folder itself, and ".." could lead out of it. Both are
  // refused before a path is built.
  if (zone_name.empty() || zone_name.find("..") != std::string_view::npos) return std::nullopt;
  // A TZDIR that is set but empty counts as not set.
  const char* folder = std::getenv("TZDIR");
  const std::string path = std::string(folder && *folder ? folder : "/usr/share/zoneinfo") + "/" +
                           std::string(zone_name);
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // TZif version 2 and later end with "\n<rule>\n".
  if (bytes.size() < 5 || bytes.compare(0, 4, "TZif") != 0 || bytes[4] < '2' ||
      bytes.back() != '\n')
    return std::nullopt;
  // The search starts one before the final newline and so finds the one that opens the last line.
  // The size check above keeps size - 2 from wrapping around.
  const auto open = bytes.rfind('\n', bytes.size() - 2);
  if (open == std::string::npos) return std::nullopt;
  return parse_zone_rule(std::string_view(bytes).substr(open + 1, bytes.size() - open - 2));
}

} // namespace vorma::app::insights
