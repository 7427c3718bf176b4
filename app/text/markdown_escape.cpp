#include "app/text/markdown_escape.h"

#include <algorithm>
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
// The blanks GFM's readers pass over before a table's delimiter row.
constexpr std::string_view kLineBlanks = " \t\v\f";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
// The white space that ends an address for GFM's autolink extension: cmark's
// own class, without the vertical tab and the form feed, which it reads as
// part of the address.
bool is_reader_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first position at or after a given one where `matches` holds, or the
// text's size. Each question must ask at or after the one before, so a pass
// that asks at every position walks the text once.
template <typename Matches> class NextMatch {
public:
  NextMatch(std::string_view text, Matches matches)
      : text_(text), matches_(matches), found_(scan(0)) {}
  std::size_t from(std::size_t at) {
    if (found_ < at) found_ = scan(at);
    return found_;
  }

private:
  std::size_t scan(std::size_t i) const {
    while (i < text_.size() && !matches_(text_, i))
      ++i;
    return i;
  }
  std::string_view text_;
  Matches matches_;
  std::size_t found_;
};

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

// The excess of ")" over "(" in [begin, end).
long closing_excess(std::string_view text, std::size_t begin, std::size_t end) {
  long excess = 0;
  for (std::size_t i = begin; i < end; ++i)
    excess += (text[i] == ')') - (text[i] == '(');
  return excess;
}

// Where GFM's readers end an address whose run (up to white space or "<")
// ends at `run_end`: they leave outside it the trailing punctuation, an
// entity-like "&name;" tail, and each trailing ")" while the address holds
// more ")" than "(". Only that last rule depends on where the address
// begins, so one cut serves every address of the run.
class AddressCut {
public:
  AddressCut(std::string_view text, std::size_t run_begin, std::size_t run_end) {
    std::size_t end = run_end;
    while (end > run_begin) {
      const char c = text[end - 1];
      if (std::string_view("?!.,:*_~'\"").find(c) != std::string_view::npos) {
        --end;
      } else if (c == ';') {
        std::size_t name = end - 1;
        while (name > run_begin && is_alpha(text[name - 1]))
          --name;
        end = name < end - 1 && name > run_begin && text[name - 1] == '&' ? name - 1 : end - 1;
      } else if (c == ')') {
        closings_.push_back(end);
        --end;
      } else {
        break;
      }
    }
    rest_ = end;
  }

  // The end of an address whose ")" outnumber its "(" by `excess`, counted
  // to the run's end. No "(" stands between the trailing ")", so each one
  // cut lowers the excess by one, and the cut stops at the first ")" that
  // leaves it at zero.
  std::size_t end_for(long excess) const {
    const auto cut = static_cast<std::size_t>(std::max(excess, 0L));
    return cut < closings_.size() ? closings_[cut] : rest_;
  }

private:
  std::vector<std::size_t> closings_; // just past each trailing ")", the last one first
  std::size_t rest_ = 0;              // where the cut stops past every ")"
};

// True for a character that keeps an address holding it from being written
// as an autolink: one CommonMark's autolink cannot hold, a "|", which would
// split a table cell, and the ";" that closes a character reference ("&" +
// letters, digits or "#"), which a reader would decode.
bool keeps_from_autolink(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '|') return true;
  if (c != ';') return false;
  std::size_t name = i;
  while (name > 0 && (is_alnum(text[name - 1]) || text[name - 1] == '#'))
    --name;
  return name < i && name > 0 && text[name - 1] == '&';
}

// The length of the "http://" or "https://" GFM links at `at` (it links one
// after anything but an ASCII letter), or 0.
std::size_t web_scheme_at(std::string_view text, std::size_t at) {
  if (at > 0 && is_alpha(text[at - 1])) return 0;
  if (starts_with_ignoring_case(text.substr(at), "http://")) return 7;
  if (starts_with_ignoring_case(text.substr(at), "https://")) return 8;
  return 0;
}

// The http and https addresses of `text` that can be written as autolinks,
// as [begin, end) in order, found run by run (a run ends at white space or
// "<") in one pass over the text.
std::vector<std::pair<std::size_t, std::size_t>> web_autolinks(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> links;
  NextMatch blocker(text, keeps_from_autolink);
  for (std::size_t run = 0; run < text.size();) {
    std::size_t run_end = run;
    while (run_end < text.size() && !is_reader_space(text[run_end]) && text[run_end] != '<')
      ++run_end;
    std::optional<AddressCut> cut;
    long excess = 0; // of ")" over "(" from `i` to the run's end
    for (std::size_t i = run; i < run_end;) {
      if (const std::size_t scheme = web_scheme_at(text, i); scheme != 0) {
        if (!cut) {
          cut.emplace(text, run, run_end);
          excess = closing_excess(text, i, run_end);
        }
        const std::size_t end = cut->end_for(excess);
        if (end > i + scheme && blocker.from(i) >= end &&
            is_autolink_content(text.substr(i, end - i))) {
          links.emplace_back(i, end);
          excess -= closing_excess(text, i, end);
          i = end;
          continue;
        }
      }
      if (cut) excess -= (text[i] == ')') - (text[i] == '(');
      ++i;
    }
    run = run_end + 1;
  }
  return links;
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
  end = AddressCut(text, at, end).end_for(closing_excess(text, at, end));
  return {begin, end > at + 1 ? end : begin};
}

// The addresses of `text` written as autolinks, as [begin, end) in order:
// web addresses first, as GFM's readers find them while reading, then e-mail
// addresses between them.
std::vector<std::pair<std::size_t, std::size_t>> autolink_runs(std::string_view text) {
  const auto web = web_autolinks(text);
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
  return at == 0 || is_reader_space(text[at - 1]) ||
         std::string_view("*_~(").find(text[at - 1]) != std::string_view::npos;
}

bool needs_backslash(std::string_view text, std::size_t i) {
  return kAlwaysEscaped.find(text[i]) != std::string_view::npos ||
         (text[i] == ':' && text.substr(i + 1, 2) == "//");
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
    const std::size_t next = line.find_first_not_of(kLineBlanks, 1);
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
  // A "www." address is linked by GFM's readers from the text as written, so
  // it may stand bare only when the escaping leaves that text, up to the next
  // white space, unchanged.
  NextMatch next_space(std::string_view(text),
                       [](std::string_view t, std::size_t i) { return is_reader_space(t[i]); });
  NextMatch next_escape(std::string_view(text), needs_backslash);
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
    // GFM reads a table's delimiter row past vertical tabs and form feeds
    // too, so the line-start guard looks past them as well.
    if (line_start && kLineBlanks.find(c) != std::string_view::npos) {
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
    if (starts_www(text, i) && next_escape.from(i) < next_space.from(i)) {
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
