#include "app/text/markdown_escape.h"

#include <optional>
#include <vector>

#include "app/text/markdown_autolink.h"

namespace vorma::app::text {

namespace {

// Characters that open or close inline markup, raw HTML, entities or GFM's
// tables and strike-through wherever they stand; "#" also closes a heading,
// and braces would give a heading attributes in readers that take them.
constexpr std::string_view kAlwaysEscaped = "\\`*_[]<>&#|~{}";
// Characters that start a list item, a thematic break or a setext underline
// only at the start of a line.
constexpr std::string_view kLineStartEscaped = "-+=";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
// White space as GFM's readers see it when they look for the end of an address.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The value as lines end in CommonMark: CR and CRLF become LF, and the blanks
// that begin a line after the first are left out, since four of them would
// open an indented code block.
std::string normalized(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool after_break = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      c = '\n';
    }
    if (after_break && (c == ' ' || c == '\t')) continue;
    out.push_back(c);
    after_break = c == '\n';
  }
  return out;
}

// Where GFM's readers end an address that starts at `begin`: before white
// space or "<", less the trailing punctuation they leave outside it, an
// unmatched ")" and an entity-like "&name;" tail.
std::size_t address_end(std::string_view text, std::size_t begin) {
  std::size_t end = begin;
  while (end < text.size() && !is_ascii_space(text[end]) && text[end] != '<')
    ++end;
  while (end > begin) {
    const char c = text[end - 1];
    if (std::string_view("?!.,:*_~'\"").find(c) != std::string_view::npos) {
      --end;
    } else if (c == ';') {
      std::size_t name = end - 1;
      while (name > begin && is_alpha(text[name - 1]))
        --name;
      end = name < end - 1 && name > begin && text[name - 1] == '&' ? name - 1 : end - 1;
    } else if (c == ')') {
      std::size_t opening = 0, closing = 0;
      for (std::size_t i = begin; i < end; ++i) {
        opening += text[i] == '(';
        closing += text[i] == ')';
      }
      if (closing <= opening) break;
      --end;
    } else {
      break;
    }
  }
  return end;
}

// "&" + letters, digits or "#" + ";": a reader decodes it inside an autolink.
bool holds_character_reference(std::string_view text) {
  for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
    std::size_t end = at + 1;
    while (end < text.size() && (is_alnum(text[end]) || text[end] == '#'))
      ++end;
    if (end > at + 1 && end < text.size() && text[end] == ';') return true;
  }
  return false;
}

// An http or https address GFM links at `at` (it links one after anything but
// an ASCII letter), when it can be written as an autolink: the end of its run,
// or 0. A "|" would split a table cell, a character reference would be decoded.
std::size_t web_autolink_end(std::string_view text, std::size_t at) {
  if (at > 0 && is_alpha(text[at - 1])) return 0;
  std::size_t scheme = 0;
  if (starts_with_ignoring_case(text.substr(at), "http://"))
    scheme = 7;
  else if (starts_with_ignoring_case(text.substr(at), "https://"))
    scheme = 8;
  else
    return 0;
  const std::size_t end = address_end(text, at);
  if (end <= at + scheme) return 0;
  const std::string_view address = text.substr(at, end - at);
  if (address.find('|') != std::string_view::npos || holds_character_reference(address) ||
      !is_autolink_content(address))
    return 0;
  return end;
}

constexpr std::string_view kEmailCharacters = ".+-_";
bool is_email_local(char c) {
  return is_alnum(c) || kEmailCharacters.find(c) != std::string_view::npos;
}

// The e-mail address GFM links around the "@" at `at`, not reaching back
// before `floor`, as [begin, end); begin == end when there is none.
std::pair<std::size_t, std::size_t> email_around(std::string_view text, std::size_t at,
                                                 std::size_t floor) {
  std::size_t begin = at;
  while (begin > floor && is_email_local(text[begin - 1]))
    --begin;
  if (begin == at || (begin > floor && text[begin - 1] == '/')) return {at, at};
  std::size_t end = at + 1, dots = 0;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    if (c == '@') return {at, at};
    if (c == '.' && end + 1 < text.size()) {
      ++dots;
    } else if (!is_alnum(c) && c != '-' && c != '_') {
      break;
    }
  }
  if (end - at < 2 || dots == 0 || (!is_alpha(text[end - 1]) && text[end - 1] != '.'))
    return {at, at};
  end = address_end(text.substr(0, end), at);
  return {begin, end > at + 1 ? end : begin};
}

// The addresses of `text` written as autolinks, as [begin, end) in order:
// web addresses first, as GFM's readers find them while reading, then e-mail
// addresses between them.
std::vector<std::pair<std::size_t, std::size_t>> autolink_runs(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> web;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const std::size_t end = web_autolink_end(text, i); end != 0) {
      web.emplace_back(i, end);
      i = end - 1;
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::size_t floor = 0;
  auto next_web = web.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (next_web != web.end() && i == next_web->first) {
      runs.push_back(*next_web);
      i = next_web->second - 1;
      floor = next_web->second;
      ++next_web;
      continue;
    }
    if (text[i] != '@') continue;
    const auto [begin, end] = email_around(text, i, floor);
    if (begin == end) continue;
    const std::size_t limit = next_web == web.end() ? text.size() : next_web->first;
    if (end <= limit && is_autolink_content(text.substr(begin, end - begin))) {
      runs.emplace_back(begin, end);
      floor = end;
      i = end - 1;
    }
  }
  return runs;
}

// True when a "www." at `at` starts an address for GFM's readers.
bool starts_www(std::string_view text, std::size_t at) {
  if (text.substr(at, 4) != "www.") return false;
  return at == 0 || is_ascii_space(text[at - 1]) ||
         std::string_view("*_~(").find(text[at - 1]) != std::string_view::npos;
}

bool needs_backslash(std::string_view text, std::size_t i) {
  return kAlwaysEscaped.find(text[i]) != std::string_view::npos ||
         (text[i] == ':' && text.substr(i + 1, 2) == "//");
}

// A "www." address is linked by GFM's readers from the text as written, so it
// may stand bare only when the escaping leaves that text, up to the next
// white space, unchanged.
bool www_stands_bare(std::string_view text, std::size_t at) {
  for (std::size_t i = at; i < text.size() && !is_ascii_space(text[i]); ++i)
    if (needs_backslash(text, i)) return false;
  return true;
}

} // namespace

bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

std::optional<std::size_t> line_start_backslash(std::string_view line) {
  if (line.empty()) return std::nullopt;
  if (kLineStartEscaped.find(line.front()) != std::string_view::npos) return 0;
  // ":-" would make the line a GFM table's delimiter row.
  if (line.front() == ':') {
    const std::size_t next = line.find_first_not_of(" \t", 1);
    if (next != std::string_view::npos && line[next] == '-') return 0;
  }
  // "12. " or "3) " would number a list: the mark after the digits.
  std::size_t end = 0;
  while (end < line.size() && is_digit(line[end]))
    ++end;
  if (end > 0 && end < line.size() && (line[end] == '.' || line[end] == ')')) return end;
  return std::nullopt;
}

std::string escape_markdown_text(std::string_view value) {
  const std::string text = normalized(value);
  const auto runs = autolink_runs(text);
  auto next_run = runs.begin();
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  bool line_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (next_run != runs.end() && i == next_run->first) {
      out.push_back('<');
      out.append(text, i, next_run->second - i);
      out.push_back('>');
      i = next_run->second - 1;
      ++next_run;
      line_start = false;
      continue;
    }
    if (c == '\n') {
      out.push_back(c);
      line_start = true;
      continue;
    }
    if (line_start && (c == ' ' || c == '\t')) {
      out.push_back(c);
      continue;
    }
    if (line_start) {
      line_start = false;
      if (auto mark = line_start_backslash(std::string_view(text).substr(i))) {
        out.append(text, i, *mark);
        out.push_back('\\');
        i += *mark;
        out.push_back(text[i]);
        continue;
      }
    }
    if (starts_www(text, i) && !www_stands_bare(text, i)) {
      // "www\." is linked by no reader, so none links the escaped text.
      out.append("www\\.");
      i += 3;
      continue;
    }
    // An escaped ":" of "://" keeps GFM's readers from linking an address
    // that is not written as an autolink.
    if (needs_backslash(text, i)) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

} // namespace vorma::app::text
