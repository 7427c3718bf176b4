// How exported documents are named: a file-name rule ("{date}-{time}-{title}")
// turns a meeting's start and title into a file stem without white space,
// separator runs or path separators.
//
//   std::string stem = suggested_filename(rule, meeting.title, meeting.started_at);
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorma::app::exports {

inline constexpr std::string_view kDefaultFilenameRule = "{date}-{time}-{title}";

// A start's date parts in the local time zone (the epoch for a start that
// cannot be represented).
struct RuleDateParts {
  std::string year, month, day, hour, minute;
};
RuleDateParts rule_date_parts(double started_at);

// "Q3 Planning: Budget & Hiring!" -> "q3-planning-budget-hiring".
std::string title_slug(std::string_view title);

// The rule with {date} {time} {year} {month} {day} {hour} {minute} {title}
// replaced; any other token stays with its braces.
std::string expand_rule_tokens(std::string_view rule, const RuleDateParts& parts,
                               std::string_view title);

// The rendered and normalised stem, without the fallback.
std::string render_filename_rule(std::string_view rule, const std::optional<std::string>& title,
                                 double started_at);

// The file stem (no extension); a rule that renders empty or unsafe falls back
// to the default rule. Never fails.
std::string suggested_filename(std::string_view rule, const std::optional<std::string>& title,
                               double started_at);

} // namespace vorma::app::exports
