/*
 * Turns each wildcard pattern into an anchored, case-insensitive RE2 expression, then tests names
 * and addresses against the compiled list until one matches. Patterns are trimmed before
 * translation, and a bad one costs only itself.
 */
#include "app/calendar/attendee_exclusions.h"

#include <re2/re2.h>

#include "app/text/unicode.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {
namespace {

constexpr std::string_view kTarget = "vorma_app::calendar::exclusions";
// `*` and `?` are absent because the translation handles them before it looks here.
constexpr std::string_view kEscaped = "$()+./[\\]^{|}";

} // namespace

// Defined here, where `RE2` is complete; the header only declares it, and `unique_ptr` needs the
// full type to delete it.
ExclusionMatchers::ExclusionMatchers() = default;
ExclusionMatchers::ExclusionMatchers(ExclusionMatchers&&) noexcept = default;
ExclusionMatchers& ExclusionMatchers::operator=(ExclusionMatchers&&) noexcept = default;
ExclusionMatchers::~ExclusionMatchers() = default;

bool ExclusionMatchers::matches(std::string_view value) const {
  for (const auto& matcher : matchers_)
    if (RE2::PartialMatch(value, *matcher)) return true;
  return false;
}

bool ExclusionMatchers::excludes(const std::optional<std::string>& name,
                                 const std::optional<std::string>& email) const {
  // The empty check is needed because "*" becomes "^.*$", which matches empty text.
  if (name && !name->empty() && matches(*name)) return true;
  return email && !email->empty() && matches(*email);
}

std::string exclusion_pattern_regex(std::string_view pattern) {
  std::string regex = "^";
  for (char c : pattern) {
    if (c == '*') {
      regex += ".*";
    } else if (c == '?') {
      regex += '.';
    } else {
      if (kEscaped.find(c) != std::string_view::npos) regex += '\\';
      regex += c;
    }
  }
  regex += '$';
  return regex;
}

ExclusionMatchers attendee_exclusions(std::span<const std::string> patterns) {
  ExclusionMatchers compiled;
  RE2::Options options;
  options.set_case_sensitive(false);
  // RE2 would otherwise log a failure itself, besides the warning below.
  options.set_log_errors(false);
  for (const std::string& raw : patterns) {
    const std::string_view pattern = text::unicode_trim(raw);
    if (pattern.empty()) continue;
    auto matcher = std::make_unique<RE2>(exclusion_pattern_regex(pattern), options);
    if (!matcher->ok()) {
      // The pattern may not be valid UTF-8, on which a strict JSON dump throws; `replace`
      // substitutes the bad bytes.
      log::warn(kTarget, "[calendar::exclusions] skipping invalid pattern {}: {}",
                Json(std::string(pattern)).dump(-1, ' ', false, Json::error_handler_t::replace),
                matcher->error());
      continue;
    }
    compiled.matchers_.push_back(std::move(matcher));
  }
  return compiled;
}

} // namespace vorma::app::calendar
