// The user's excluded-attendee patterns, compiled: people kept out of the
// library by name or e-mail address. A pattern is a wildcard text (`*` any run
// of characters, `?` exactly one) that must match the whole value, letter case
// aside; every other character stands for itself.
//
//   auto exclusions = attendee_exclusions(settings.calendar.excluded_attendee_patterns);
//   if (exclusions.excludes(attendee.name, attendee.email)) continue;
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace vorma::app::calendar {

class ExclusionMatchers {
public:
  ExclusionMatchers();
  ExclusionMatchers(ExclusionMatchers&&) noexcept;
  ExclusionMatchers& operator=(ExclusionMatchers&&) noexcept;
  ~ExclusionMatchers();

  // Whether a matcher matches the name or the e-mail address; absent and
  // empty values match nothing.
  bool excludes(const std::optional<std::string>& name,
                const std::optional<std::string>& email) const;
  // Whether any single value matches.
  bool matches(std::string_view value) const;

  std::size_t size() const { return matchers_.size(); }
  bool empty() const { return matchers_.empty(); }

private:
  friend ExclusionMatchers attendee_exclusions(std::span<const std::string> patterns);
  std::vector<std::unique_ptr<re2::RE2>> matchers_;
};

// Compiles the patterns in order. Blank ones are skipped; one that does not
// compile is skipped with the warning "[calendar::exclusions] skipping invalid
// pattern {pattern}: {cause}". Never fails.
ExclusionMatchers attendee_exclusions(std::span<const std::string> patterns);

// The anchored regular expression a pattern stands for: "^" ... "$", `*` as
// ".*", `?` as ".", the characters $()+./[\]^{|} escaped.
std::string exclusion_pattern_regex(std::string_view pattern);

} // namespace vorma::app::calendar
