#include "app/agent_window/spoken/speech_text.h"

#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/text/unicode.h"

namespace vorma::app::agent_window {
namespace {

// The patterns are written with \s (white space), \S (anything else) and \d
// (a decimal digit) in their Unicode sense; RE2 gives those escapes only
// their ASCII sense, so they are spelled out as Unicode classes here. RE2 has
// no Unicode \b either: where the passes need a word boundary, their code
// checks it (see `word_before` and `word_at`).
std::string with_unicode_classes(std::string_view pattern) {
  // The White_Space property.
  constexpr std::string_view kSpaces = "\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-"
                                       "\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (c != '\\' || next == '\0') {
      out += c;
      continue;
    }
    ++i;
    if (next == 's') {
      out.append("[").append(kSpaces).append("]");
    } else if (next == 'S') {
      out.append("[^").append(kSpaces).append("]");
    } else if (next == 'd') {
      out += "\\p{Nd}";
    } else {
      out += c;
      out += next;
    }
  }
  return out;
}

// A heading mark, a bullet or a list number, with its white space, at the
// very start of the chunk.
const RE2& leader_pattern() {
  static const RE2 pattern(with_unicode_classes(R"(^\s*(?:#+|[-*+]|\d+[.)])\s+)"));
  return pattern;
}

// A time citation into the transcript, "[12:05]" or "(1:02:33)", with the
// white space before it.
const RE2& citation_pattern() {
  static const RE2 pattern(with_unicode_classes(R"(\s*[\[(]\d{1,2}:\d{2}(?::\d{2})?[\])])"));
  return pattern;
}

// A run of non-space characters holding a slash or a backslash, or (group 1)
// one starting with "www.", which counts only at the start of a word.
const RE2& slashed_pattern() {
  static const RE2 pattern(with_unicode_classes(R"(\S*[/\\]\S*|(www\.\S+))"));
  return pattern;
}

// Runs of backticks and of asterisks, and (group 1) runs of underscores,
// which count only where they start or end a word.
const RE2& emphasis_pattern() {
  static const RE2 pattern(R"(`+|\*+|(_+))");
  return pattern;
}

// White space before a punctuation mark (group 1), or a run of two or more.
const RE2& spacing_pattern() {
  static const RE2 pattern(with_unicode_classes(R"(\s+([.,;:!?])|\s{2,})"));
  return pattern;
}

// A character of a word as Unicode's word boundaries count them: letters
// and other alphabetic characters, marks, decimal digits, connectors such as
// "_", and the joiners.
bool is_word_character(UChar32 c) {
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL))
    return true;
  switch (u_charType(c)) {
  case U_NON_SPACING_MARK:
  case U_ENCLOSING_MARK:
  case U_COMBINING_SPACING_MARK:
  case U_DECIMAL_DIGIT_NUMBER:
  case U_CONNECTOR_PUNCTUATION: return true;
  default: return false;
  }
}

bool is_letter(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }

// Letters and numeric characters of any script.
bool is_alphanumeric(UChar32 c) {
  if (c < 0) return false;
  if (is_letter(c)) return true;
  switch (u_charType(c)) {
  case U_DECIMAL_DIGIT_NUMBER:
  case U_LETTER_NUMBER:
  case U_OTHER_NUMBER: return true;
  default: return false;
  }
}

template <class Test> bool any_character(std::string_view text, Test test) {
  for (std::size_t at = 0; at < text.size();)
    if (test(text::next_scalar(text, at))) return true;
  return false;
}

template <class Test> bool every_character(std::string_view text, Test test) {
  return !any_character(text, [&](UChar32 c) { return !test(c); });
}

// Whether the character that ends just before `at` belongs to a word.
bool word_before(std::string_view text, std::size_t at) {
  if (at == 0) return false;
  auto offset = static_cast<std::int32_t>(at);
  UChar32 c = 0;
  U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), 0, offset, c);
  return is_word_character(c);
}

// Whether the character that starts at `at` belongs to a word.
bool word_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  return is_word_character(text::next_scalar(text, at));
}

// Rewrites every match of `pattern`, left to right: `rewrite` is given the
// match's groups (0: the whole match) and where it starts, and answers what
// it becomes. It may answer nothing for a match that does not count where it
// stands; the search then goes on from the offset it leaves in `resume`
// (the match's end unless it moves it).
template <class Rewrite>
std::string rewrite_matches(std::string_view text, const RE2& pattern, Rewrite rewrite) {
  std::array<re2::StringPiece, 2> groups;
  const int group_count = std::min<int>(pattern.NumberOfCapturingGroups() + 1, groups.size());
  const re2::StringPiece input(text.data(), text.size());
  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;
  while (from < text.size() &&
         pattern.Match(input, from, text.size(), RE2::UNANCHORED, groups.data(), group_count)) {
    const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
    const std::size_t end = start + groups[0].size();
    std::size_t resume = end;
    const std::optional<std::string> replacement = rewrite(groups, start, resume);
    if (!replacement) {
      from = resume;
      continue;
    }
    out.append(text.substr(copied, start - copied));
    out += *replacement;
    copied = end;
    from = end;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

bool is_trailing_mark(char c) { return std::string_view(".,;:!?)").find(c) != std::string::npos; }
bool is_leading_mark(char c) { return std::string_view("(`*").find(c) != std::string::npos; }
bool is_end_mark(char c) { return c == '`' || c == '*'; }
bool is_separator(char c) { return c == '/' || c == '\\'; }

bool looks_like_path(std::string_view name) {
  if (name.empty()) return false;
  if (std::count_if(name.begin(), name.end(), is_separator) > 1) return true;
  if (std::string_view("/~.\\").find(name.front()) != std::string::npos) return true;
  if (name.size() > 2 && name[1] == ':' && name[2] == '\\') return true; // "C:\"
  // A last segment with an extension: "main.rs", not ".env".
  const std::size_t last_separator = name.find_last_of("/\\");
  const std::string_view segment =
      last_separator == std::string_view::npos ? name : name.substr(last_separator + 1);
  const std::size_t dot = segment.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == segment.size()) return false;
  return every_character(segment.substr(dot + 1), is_alphanumeric);
}

// What a run with a slash, or a "www." run, is said as: "a link" or "a file"
// followed by the punctuation it ended with, or itself.
std::string said_as(std::string_view match) {
  std::size_t end = match.size();
  while (end > 0 && is_trailing_mark(match[end - 1]))
    --end;
  const std::string_view tail = match.substr(end);
  std::size_t begin = 0;
  while (begin < end && is_leading_mark(match[begin]))
    ++begin;
  const std::string_view core = match.substr(begin, end - begin);
  if (core.starts_with("http://") || core.starts_with("https://") || core.starts_with("www."))
    return "a link" + std::string(tail);
  std::string_view name = core;
  while (!name.empty() && is_end_mark(name.back()))
    name.remove_suffix(1);
  if (looks_like_path(name) && any_character(name, is_letter)) return "a file" + std::string(tail);
  return std::string(match);
}

std::string without_leader(std::string text) {
  RE2::Replace(&text, leader_pattern(), "");
  return text;
}

std::string without_citations(std::string text) {
  RE2::GlobalReplace(&text, citation_pattern(), "");
  return text;
}

std::string with_paths_and_links_named(std::string_view text) {
  return rewrite_matches(text, slashed_pattern(),
                         [text](const auto& groups, std::size_t start,
                                std::size_t& resume) -> std::optional<std::string> {
                           if (groups[1].data() != nullptr && word_before(text, start)) {
                             // "www." inside a word: try again one character on.
                             std::size_t next = start;
                             text::next_scalar(text, next);
                             resume = next;
                             return std::nullopt;
                           }
                           return said_as(std::string_view(groups[0].data(), groups[0].size()));
                         });
}

std::string without_emphasis(std::string_view text) {
  return rewrite_matches(
      text, emphasis_pattern(),
      [text](const auto& groups, std::size_t start, std::size_t&) -> std::optional<std::string> {
        if (groups[1].data() == nullptr) return std::string();
        // Underscores inside a word ("snake_case") stay. A shorter part of
        // the run would have underscores on both sides, so none of it counts.
        const std::size_t end = start + groups[1].size();
        if (!word_before(text, start) || !word_at(text, end)) return std::string();
        return std::nullopt;
      });
}

std::string with_tidy_spacing(std::string_view text) {
  return rewrite_matches(
      text, spacing_pattern(),
      [](const auto& groups, std::size_t, std::size_t&) -> std::optional<std::string> {
        if (groups[1].data() != nullptr) return std::string(groups[1].data(), groups[1].size());
        return std::string(" ");
      });
}

} // namespace

std::optional<std::string> spoken_text_passes(std::string_view chunk) {
  std::string text = without_leader(std::string(chunk));
  text = without_citations(std::move(text));
  text = with_paths_and_links_named(text);
  text = without_emphasis(text);
  text = with_tidy_spacing(text);
  const std::string_view trimmed = text::unicode_trim(text);
  if (!any_character(trimmed, is_alphanumeric)) return std::nullopt;
  return std::string(trimmed);
}

} // namespace vorma::app::agent_window
