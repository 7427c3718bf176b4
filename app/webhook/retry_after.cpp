#include "app/webhook/retry_after.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "vorma-core/ascii.h"
#include "vorma-core/json.h"

namespace vorma::app::webhook {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
constexpr double kLongestWait = 30.0;

// Printable ASCII and tabs only: anything else is not a header we can read.
bool is_visible_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u < 0x7f);
  });
}

std::optional<double> parse_decimal(std::string_view text) {
  // A leading plus is a number's sign too; the parser below takes only minus.
  if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
  double value = 0;
  const char* last = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), last, value);
  if (text.empty() || parsed.ec != std::errc{} || parsed.ptr != last) return std::nullopt;
  return value;
}

std::optional<double> body_retry_after(const std::string& body) {
  const Json json = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto found = json.find("retry_after");
  if (found == json.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  return std::isfinite(value) ? value : 1.0;
}

// Splits on blanks, keeping ":"-joined and signed tokens whole.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
      ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t')
      ++end;
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

std::optional<int> number(std::string_view text, std::size_t min_digits, std::size_t max_digits) {
  if (text.size() < min_digits || text.size() > max_digits) return std::nullopt;
  int value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (parsed.ec != std::errc{} || parsed.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<unsigned> month_number(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string lowered = ascii_lower(name);
  for (unsigned i = 0; i < kMonths.size(); ++i)
    if (lowered == kMonths[i]) return i + 1;
  return std::nullopt;
}

// The zone's offset east of UTC, in minutes.
std::optional<int> zone_offset(std::string_view zone) {
  if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
    const auto hours = number(zone.substr(1, 2), 2, 2);
    const auto minutes = number(zone.substr(3, 2), 2, 2);
    if (!hours || !minutes || *minutes > 59) return std::nullopt;
    const int offset = *hours * 60 + *minutes;
    return zone[0] == '-' ? -offset : offset;
  }
  const std::string name = ascii_lower(zone);
  if (name == "gmt" || name == "ut" || name == "utc" || name == "z") return 0;
  if (name == "edt") return -4 * 60;
  if (name == "est" || name == "cdt") return -5 * 60;
  if (name == "cst" || name == "mdt") return -6 * 60;
  if (name == "mst" || name == "pdt") return -7 * 60;
  if (name == "pst") return -8 * 60;
  return std::nullopt;
}

} // namespace

std::optional<std::chrono::system_clock::time_point> parse_rfc2822_date(std::string_view text) {
  auto parts = words(text);
  // An optional day name: "Wed," (or "Wed" followed by a separate ",").
  if (!parts.empty() && std::isalpha(static_cast<unsigned char>(parts[0].front()))) {
    std::string_view day = parts[0];
    if (day.ends_with(',')) {
      day.remove_suffix(1);
    } else if (parts.size() > 1 && parts[1] == ",") {
      parts.erase(parts.begin() + 1);
    } else {
      return std::nullopt;
    }
    if (day.size() != 3) return std::nullopt;
    parts.erase(parts.begin());
  }
  if (parts.size() != 5) return std::nullopt;
  const auto day = number(parts[0], 1, 2);
  const auto month = month_number(parts[1]);
  auto year = number(parts[2], 2, 4);
  if (!day || !month || !year) return std::nullopt;
  // The obsolete two- and three-digit years.
  if (parts[2].size() == 2) *year += *year < 50 ? 2000 : 1900;
  if (parts[2].size() == 3) *year += 1900;

  const std::string_view time = parts[3];
  std::optional<int> hour, minute, second = 0;
  if (time.size() == 5 && time[2] == ':') {
    hour = number(time.substr(0, 2), 2, 2);
    minute = number(time.substr(3, 2), 2, 2);
  } else if (time.size() == 8 && time[2] == ':' && time[5] == ':') {
    hour = number(time.substr(0, 2), 2, 2);
    minute = number(time.substr(3, 2), 2, 2);
    second = number(time.substr(6, 2), 2, 2);
  }
  const auto offset = zone_offset(parts[4]);
  if (!hour || !minute || !second || !offset || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;

  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(*month),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::hours(*hour) +
         std::chrono::minutes(*minute - *offset) + seconds(*second);
}

milliseconds rate_limit_wait(const http::Response& response,
                             std::chrono::system_clock::time_point now) {
  std::optional<double> wait;
  if (const auto header = response.header("Retry-After"); header && is_visible_text(*header)) {
    const std::string_view value = trim_ascii_space(*header);
    if (const auto decimal = parse_decimal(value)) {
      if (std::isfinite(*decimal)) wait = *decimal;
    } else if (const auto date = parse_rfc2822_date(value)) {
      wait = std::max(0.0, std::chrono::duration<double>(*date - now).count());
    }
  }
  if (!wait) wait = body_retry_after(response.body);
  const double clamped = std::clamp(wait.value_or(1.0), 0.0, kLongestWait);
  return milliseconds(std::llround(clamped * 1000.0));
}

} // namespace vorma::app::webhook
