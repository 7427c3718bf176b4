/*
 * Parses a comma-separated filter text into directives and answers which level a target gets. The
 * constructor sorts the directives by target length, longest first, and level_for relies on that
 * order to return the first match. One malformed directive fails the whole text.
 */
#include "vorma-core/log_filter.h"
#include "vorma-core/ascii.h"

#include <algorithm>
#include <cctype>

namespace vorma::log {

namespace {

// Accepts ASCII-style path characters only; an inner space or a second '=' makes a target invalid.
bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-';
  });
}
} // namespace

// Surrounding space and case are ignored, so " Warn " is Level::Warn; the error quotes the text as
// given.
Result<Level> parse_level(std::string_view text) {
  std::string lower;
  for (char c : trim_ascii_space(text))
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "error") return Level::Error;
  if (lower == "warn") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  if (lower == "off") return Level::Off;
  return fail("unknown log level `{}`", text);
}

Filter::Filter(std::vector<Directive> directives) : directives_(std::move(directives)) {
  // The sort is stable, so among equal targets the first written wins: "info,debug" gives info as
  // the default. Default directives have an empty target and land last.
  std::stable_sort(
      directives_.begin(), directives_.end(),
      [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
}

Result<Filter> Filter::parse(std::string_view spec) {
  std::vector<Directive> out;
  if (trim_ascii_space(spec).empty()) return fail("empty log filter");
  size_t start = 0;
  // With no comma left, start becomes size + 1 and ends the loop. After a trailing comma, as in
  // "info,", start equals size and one empty part is read.
  while (start <= spec.size()) {
    size_t comma = spec.find(',', start);
    if (comma == std::string_view::npos) comma = spec.size();
    const std::string_view part = trim_ascii_space(spec.substr(start, comma - start));
    start = comma + 1;
    // Empty parts are skipped, so "info,,a=warn" yields two directives.
    if (part.empty()) {
      if (comma == spec.size()) break;
      continue;
    }
    const size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      // A bare word is a level when it names one, else a target at trace.
      if (auto level = parse_level(part)) {
        out.push_back({"", *level});
      } else if (valid_target(part)) {
        out.push_back({std::string(part), Level::Trace});
      } else {
        return fail("invalid log directive `{}`", part);
      }
      continue;
    }
    const std::string_view target = trim_ascii_space(part.substr(0, eq));
    // Splitting at the first '=' leaves "b=c" as the level of "a=b=c", which fails.
    auto level = parse_level(part.substr(eq + 1));
    if (!valid_target(target) || !level) return fail("invalid log directive `{}`", part);
    out.push_back({std::string(target), *level});
  }
  // Reached by a text of commas alone, such as ",", which passes the first emptiness check.
  if (out.empty()) return fail("empty log filter");
  return Filter(std::move(out));
}

Level Filter::level_for(std::string_view target) const {
  // Longest first, so the first match is the most specific; an empty target matches everything.
  for (const auto& d : directives_) {
    if (d.target.empty() || target.starts_with(d.target)) return d.level;
  }
  // No directive matched and there is no default: errors still pass.
  return Level::Error;
}

Level Filter::max_level() const {
  Level most = Level::Off;
  for (const auto& d : directives_)
    most = std::max(most, d.level);
  return most;
}

} // namespace vorma::log
