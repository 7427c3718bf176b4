#include "app/export/filename.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/core.h>

#include "app/export/brace_tokens.h"
#include "app/export/local_time.h"
#include "app/text/unicode.h"

namespace vorma::app::exports {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_stem_separator(char c) { return c == '-' || c == '.' || c == '_'; }

// The text of a rule token, or nothing for a name the rules do not know.
std::optional<std::string> token_text(std::string_view name, const RuleDateParts& parts,
                                      std::string_view title) {
  if (name == "date") return parts.year + "-" + parts.month + "-" + parts.day;
  if (name == "time") return parts.hour + "-" + parts.minute;
  if (name == "year") return parts.year;
  if (name == "month") return parts.month;
  if (name == "day") return parts.day;
  if (name == "hour") return parts.hour;
  if (name == "minute") return parts.minute;
  if (name == "title") return std::string(title);
  return std::nullopt;
}

// Collapses every run of separators (Unicode white space, "-", ".", "_") to
// its first member, white space written as "-", and drops leading ones.
std::string collapse_separators(std::string_view text) {
  std::string out;
  bool after_copied = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    int32_t offset = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(text.data(), offset, static_cast<int32_t>(text.size()), c);
    i = static_cast<std::size_t>(offset);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    const bool separator = space || (i == start + 1 && is_stem_separator(text[start]));
    if (!separator) {
      out.append(text.substr(start, i - start));
      after_copied = true;
    } else if (after_copied) {
      out.push_back(space ? '-' : text[start]);
      after_copied = false;
    }
  }
  while (!out.empty() && is_stem_separator(out.back()))
    out.pop_back();
  return out;
}

bool unsafe_stem(std::string_view stem) {
  return stem.empty() || stem.find('/') != std::string_view::npos ||
         stem.find('\\') != std::string_view::npos || stem.find("..") != std::string_view::npos ||
         stem.find('\0') != std::string_view::npos;
}

} // namespace

RuleDateParts rule_date_parts(double started_at) {
  const LocalStart local = local_start(started_at);
  return RuleDateParts{fmt::format("{:04}", local.year), fmt::format("{:02}", local.month),
                       fmt::format("{:02}", local.day), fmt::format("{:02}", local.hour),
                       fmt::format("{:02}", local.minute)};
}

std::string title_slug(std::string_view title) {
  // Every byte of a non-ASCII character is at least 0x80, so a byte walk
  // treats each such character as a separator, as it should.
  const std::string lower = text::unicode_lower(title);
  std::string slug;
  bool pending_separator = false;
  for (char c : lower) {
    if (!is_ascii_alnum(c)) {
      pending_separator = !slug.empty();
      continue;
    }
    if (pending_separator) slug.push_back('-');
    pending_separator = false;
    slug.push_back(c);
  }
  return slug;
}

std::string expand_rule_tokens(std::string_view rule, const RuleDateParts& parts,
                               std::string_view title) {
  return replace_brace_tokens(
      rule, [&](std::string_view name) { return token_text(name, parts, title); });
}

std::string render_filename_rule(std::string_view rule, const std::optional<std::string>& title,
                                 double started_at) {
  const std::string slug = title ? title_slug(*title) : std::string();
  return collapse_separators(expand_rule_tokens(rule, rule_date_parts(started_at), slug));
}

std::string suggested_filename(std::string_view rule, const std::optional<std::string>& title,
                               double started_at) {
  std::string stem = render_filename_rule(rule, title, started_at);
  if (unsafe_stem(stem)) stem = render_filename_rule(kDefaultFilenameRule, title, started_at);
  return stem;
}

} // namespace vorma::app::exports
