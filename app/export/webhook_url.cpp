/*
 * Turns a web hook address with placeholders into the final one for a meeting. The date and title
 * are worked out first, because the date also stands in for a title that is missing or has an
 * empty slug. Each value is then percent-encoded and put in place of its token, one token after
 * another, and anything else in the address stays as it was.
 */
#include "app/export/webhook_url.h"

#include <chrono>
#include <cmath>
#include <cstdint>

#include <fmt/core.h>

#include "app/export/filename.h"

namespace vorma::app::exports {

namespace {

// The start's calendar date in UTC, "YYYY-MM-DD"; the epoch's date for a
// start the calendar cannot hold.
std::string utc_date(double started_at) {
  using namespace std::chrono;
  // Truncation goes toward zero, so -0.5 becomes 0 and stays on 1970-01-01. NaN has to be replaced
  // here, before the range test.
  const double whole = std::isnan(started_at) ? 0.0 : std::trunc(started_at);
  constexpr double kDaySeconds = 86400.0;
  const double first = static_cast<double>(
      sys_days(year::min() / January / 1).time_since_epoch().count() * kDaySeconds);
  const double last = static_cast<double>(
      sys_days(year::max() / December / 31).time_since_epoch().count() * kDaySeconds);
  std::int64_t at = 0;
  // The range is tested while the value is still a double, since converting one that does not fit,
  // such as 1e300, is undefined. Outside it `at` stays 0, the epoch.
  if (whole >= first && whole <= last) at = static_cast<std::int64_t>(whole);
  // Flooring matters before 1970: -1 second belongs to day -1, 1969-12-31, where rounding toward
  // zero would give day 0.
  const year_month_day date{floor<days>(sys_seconds(seconds(at)))};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

// Letters, digits and !'()*-._~ stay; every other byte becomes %XX.
std::string percent_encode(std::string_view text) {
  constexpr std::string_view kKept = "!'()*-._~";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Plain char may be signed; without this a UTF-8 byte such as C3 would be formatted as a
    // negative number.
    const auto byte = static_cast<unsigned char>(c);
    const bool alnum = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9');
    if (alnum || kKept.find(c) != std::string_view::npos)
      out += c;
    else
      out += fmt::format("%{:02X}", byte);
  }
  return out;
}

// The search resumes behind the inserted value, so a value containing the token cannot cause an
// endless loop. `token` must not be empty.
void replace_all(std::string& text, std::string_view token, std::string_view value) {
  for (std::size_t at = text.find(token); at != std::string::npos;
       at = text.find(token, at + value.size()))
    text.replace(at, token.size(), value);
}

} // namespace

std::string expand_webhook_url(std::string_view url, const DocumentSource& source) {
  const std::string date = utc_date(source.meeting.started_at);
  std::string title = source.meeting.title ? title_slug(*source.meeting.title) : std::string();
  if (title.empty()) title = date;

  std::string expanded(url);
  // Encoding turns braces into %7B and %7D, so an inserted title cannot form a {date} or {id} for
  // the next steps to fill.
  replace_all(expanded, "{title}", percent_encode(title));
  replace_all(expanded, "{date}", percent_encode(date));
  replace_all(expanded, "{id}", percent_encode(source.meeting.id));
  return expanded;
}

} // namespace vorma::app::exports
