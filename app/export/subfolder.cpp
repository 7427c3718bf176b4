#include "app/export/subfolder.h"

#include <array>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/export/filename.h"
#include "app/text/unicode.h"

namespace vorma::app::exports {

namespace {

constexpr std::string_view kBraceProblem = "This rule has a brace that isn't part of a token.";

constexpr std::array<std::string_view, 22> kReservedNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

constexpr std::array<std::string_view, 7> kFolderTokens = {"date", "time",   "year", "month",
                                                           "day",  "minute", "hour"};

std::vector<std::string_view> split_segments(std::string_view rule) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = rule.find('/', start);
    segments.push_back(rule.substr(start, slash - start));
    if (slash == std::string_view::npos) return segments;
    start = slash + 1;
  }
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> character_problem(std::string_view segment) {
  for (std::size_t i = 0; i < segment.size();) {
    const std::size_t start = i;
    int32_t offset = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(segment.data(), offset, static_cast<int32_t>(segment.size()), c);
    i = static_cast<std::size_t>(offset);
    if (c == '\\') return "Use / to separate folders. A backslash isn't allowed.";
    if (c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
      return "A folder name can't contain " + std::string(segment.substr(start, 1)) + ".";
    if ((c >= 0 && c < 0x20) || (c >= 0x7F && c <= 0x9F))
      return "This rule contains a character a folder name can't hold.";
  }
  return std::nullopt;
}

std::optional<std::string> reserved_name_problem(std::string_view segment) {
  const std::string cleaned = clean_folder_segment(segment);
  const std::string_view stem =
      text::unicode_trim_end(std::string_view(cleaned).substr(0, cleaned.find('.')));
  for (std::string_view reserved : kReservedNames)
    if (equals_ascii_case_insensitive(stem, reserved))
      return "Windows reserves " + std::string(stem) + " as a device name.";
  return std::nullopt;
}

std::optional<std::string> token_problem(std::string_view segment) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = segment.find('{', at);
    const std::size_t stray_close = segment.find('}', at);
    if (stray_close < open) return std::string(kBraceProblem);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = segment.find('}', open + 1);
    if (close == std::string_view::npos || segment.find('{', open + 1) < close)
      return std::string(kBraceProblem);
    const std::string_view token = segment.substr(open + 1, close - open - 1);
    if (token == "title")
      return "{title} works in a filename, not a folder rule. Renaming a recording would have "
             "to move the file to another folder.";
    bool known = false;
    for (std::string_view name : kFolderTokens)
      known = known || token == name;
    if (!known) return "{" + std::string(token) + "} isn't a token vorma knows.";
    at = close + 1;
  }
}

} // namespace

std::optional<std::string> validate_subfolder_rule(std::string_view rule) {
  bool names_a_folder = false;
  for (std::string_view segment : split_segments(rule)) {
    if (auto problem = character_problem(segment)) return problem;
    if (segment.find("..") != std::string_view::npos)
      return "A folder rule can't contain two dots in a row.";
    if (auto problem = reserved_name_problem(segment)) return problem;
    if (auto problem = token_problem(segment)) return problem;
    names_a_folder = names_a_folder || !clean_folder_segment(segment).empty();
  }
  if (!names_a_folder) return "This rule doesn't name a folder.";
  return std::nullopt;
}

std::string clean_folder_segment(std::string_view segment) {
  std::string_view rest = text::unicode_trim(segment);
  for (;;) {
    const std::string_view trimmed = text::unicode_trim_end(rest);
    if (!trimmed.empty() && trimmed.back() == '.') {
      rest = trimmed.substr(0, trimmed.size() - 1);
      continue;
    }
    return std::string(trimmed);
  }
}

Result<std::vector<std::string>> subfolder_rule_segments(const std::optional<std::string>& rule) {
  std::vector<std::string> shapes;
  if (!rule) return shapes;
  const std::string_view trimmed = text::unicode_trim(*rule);
  if (trimmed.empty()) return shapes;
  if (auto problem = validate_subfolder_rule(trimmed)) return fail(std::move(*problem));
  for (std::string_view segment : split_segments(trimmed)) {
    std::string shape = clean_folder_segment(segment);
    if (!shape.empty()) shapes.push_back(std::move(shape));
  }
  return shapes;
}

Result<std::vector<std::string>> resolve_subfolder(const std::optional<std::string>& rule,
                                                   double started_at) {
  VORMA_ASSIGN_OR_RETURN(std::vector<std::string> folders, subfolder_rule_segments(rule));
  // Tokens fill in digits and "-" only, so a cleaned shape stays clean and
  // non-empty once they are filled in.
  const RuleDateParts parts = rule_date_parts(started_at);
  for (std::string& folder : folders)
    folder = expand_rule_tokens(folder, parts, "");
  return folders;
}

} // namespace vorma::app::exports
