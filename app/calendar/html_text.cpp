/*
 * Turns HTML into plain text in one left-to-right scan, and reads RFC 3339 instants by fixed
 * positions. html_to_text copies the stretches between tags through append_decoded, lets read_tag
 * decide whether a "<" begins a tag, and hands named tags to apply_tag, which changes the
 * TextWriter. The writer keeps finished text and the text of an open link in the same buffer, so
 * close_link can look back at what the link showed. tidy_lines runs last over the whole result,
 * which lets the tag step add line ends freely.
 */
#include "app/calendar/html_text.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include "app/text/unicode.h"
#include "vorma-core/utf8.h"

namespace vorma::app::calendar {
namespace {

// A name between "&" and ";" longer than this is not a reference.
constexpr std::size_t kMaxReferenceName = 10;

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_alnum(char c) { return ascii_letter(c) || ascii_digit(c); }
bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Changes no lengths, so an offset found in the lowered copy is valid in the original too;
// open_link depends on that.
std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = ascii_lower(c);
  return out;
}

// Gives -1 for a character that is no digit in `base`: "a" is 10 in base 16 but -1 in base 10, so
// "&#4a;" is not a reference.
int digit_value(char c, int base) {
  if (ascii_digit(c)) return c - '0';
  if (base == 16) {
    const char lower = ascii_lower(c);
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  }
  return -1;
}

// "#65", "#x41", "#X41" (an optional "+" before the digits) as a scalar value.
std::optional<std::uint32_t> numeric_reference(std::string_view name) {
  if (name.empty() || name[0] != '#') return std::nullopt;
  name.remove_prefix(1);
  int base = 10;
  if (!name.empty() && (name[0] == 'x' || name[0] == 'X')) {
    base = 16;
    name.remove_prefix(1);
  }
  if (!name.empty() && name[0] == '+') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : name) {
    const int digit = digit_value(c, base);
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Checking after each digit keeps `value` small enough that the next multiplication cannot
    // overflow.
    if (value > 0x10FFFF) return std::nullopt;
  }
  // Surrogates are not scalar values and have no valid UTF-8 form, so they are refused before
  // append_utf8 sees them.
  if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// The text a reference name stands for; none when it is not one.
std::optional<std::string> reference_text(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  if (name == "nbsp") return " ";
  if (auto cp = numeric_reference(name)) {
    std::string out;
    append_utf8(out, *cp);
    return out;
  }
  return std::nullopt;
}

// Appends `text` to `out` with its references decoded. Decoded text is not scanned again:
// "&amp;lt;" becomes "&lt;" and stays so.
void append_decoded(std::string& out, std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t amp = text.find('&', at);
    if (amp == std::string_view::npos) {
      out.append(text.substr(at));
      return;
    }
    out.append(text.substr(at, amp - at));
    const std::size_t semi = text.find(';', amp + 1);
    // The name length leaves out both ends: in "&amp;" the semicolon is at 4, and 4 - 0 - 1 = 3. A
    // short name can still be ordinary text, as " chips" in "fish & chips;", and then
    // reference_text finds nothing.
    if (semi != std::string_view::npos && semi - amp - 1 <= kMaxReferenceName) {
      if (auto decoded = reference_text(text.substr(amp + 1, semi - amp - 1))) {
        out += *decoded;
        at = semi + 1;
        continue;
      }
    }
    // Not a reference: the "&" is literal and what follows is ordinary text.
    out += '&';
    // Steps over the "&" alone, so a reference inside the rejected name is still found: "&x&amp;"
    // gives "&x&".
    at = amp + 1;
  }
}

// The HTML-to-text pass: the text so far and the link whose text is being read.
class TextWriter {
public:
  std::string out;

  // Adds nothing at the start of the text or after a line end, so the "<p>" in "</p><p>" does not
  // make a blank line.
  void ensure_line_break() {
    if (!out.empty() && out.back() != '\n') out += '\n';
  }

  void open_link(std::string_view tag_text) {
    // Clearing first means that a new "<a>" replaces a link that never closed, and that one
    // without an address leaves none pending.
    pending_.reset();
    const std::string lowered = ascii_lowered(tag_text);
    const std::size_t href = lowered.find("href=");
    if (href == std::string::npos) return;
    // The search ran on the lowered copy, but the value is cut from the original, because the case
    // of an address can matter.
    std::string_view value = tag_text.substr(href + 5);
    if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
      const char quote = value[0];
      value.remove_prefix(1);
      value = value.substr(0, value.find(quote));
    } else {
      std::size_t end = 0;
      while (end < value.size() && !ascii_space(value[end]))
        ++end;
      value = value.substr(0, end);
    }
    std::string decoded = decode_html_entities(value);
    // `out.size()` marks where the link's text will begin. An empty address leaves nothing
    // pending, so close_link adds nothing.
    if (!decoded.empty()) pending_ = PendingLink{std::move(decoded), out.size()};
  }

  // The address follows the link's text unless that text already shows it.
  void close_link() {
    if (!pending_) return;
    // Taken out and cleared before the early returns below, so a stray second "</a>" adds nothing.
    const PendingLink link = std::move(*pending_);
    pending_.reset();
    // `shown` is a view into `out`. The comparisons have to finish before the appends below, which
    // may move the buffer.
    const std::string_view shown = text::unicode_trim(std::string_view(out).substr(link.start));
    if (shown.empty() || shown.starts_with("http://") || shown.starts_with("https://") ||
        shown.starts_with("www.") || shown == link.href)
      return;
    std::string_view bare = link.href;
    if (bare.starts_with("mailto:")) {
      bare.remove_prefix(7);
      if (shown == bare) return;
    }
    out += " (";
    out += link.href;
    out += ')';
  }

private:
  struct PendingLink {
    std::string href;
    std::size_t start; // the length of `out` when the link opened
  };
  std::optional<PendingLink> pending_;
};

// What one accepted tag does to the text.
void apply_tag(TextWriter& writer, std::string_view name, bool closing, std::string_view tag_text) {
  auto heading = [](std::string_view n) {
    return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6';
  };
  // "</br>" breaks the line just as "<br>" does. A name that no branch takes, such as "span",
  // changes nothing: the tag goes and its content stays.
  if (name == "br") {
    writer.out += '\n';
  } else if (name == "li") {
    if (closing) {
      writer.out += '\n';
    } else {
      writer.ensure_line_break();
      writer.out += "- ";
    }
  } else if (name == "p" || name == "div" || name == "tr" || heading(name)) {
    // Closing adds a line end unconditionally, opening only when one is missing.
    // "<p>One</p><p>Two</p>" builds "One\nTwo\n", and tidy_lines removes the last line end.
    if (closing)
      writer.out += '\n';
    else
      writer.ensure_line_break();
  } else if (name == "ul" || name == "ol") {
    if (!closing) writer.ensure_line_break();
  } else if (name == "a") {
    if (closing)
      writer.close_link();
    else
      writer.open_link(tag_text);
  }
}

// `text` is a view into the HTML passed to read_tag, so a Tag must not outlive it.
struct Tag {
  std::string name{}; // lower-cased; empty for a comment or a declaration
  bool closing = false;
  std::string_view text{}; // between "<" and its end
  std::size_t resume = 0;  // the position after the tag
};

// The tag that starts at `lt` (a "<"), or none when it is to stay as text.
std::optional<Tag> read_tag(std::string_view html, std::size_t lt) {
  if (lt + 1 >= html.size()) return std::nullopt;
  const char first = html[lt + 1];
  if (!ascii_letter(first) && first != '/' && first != '!') return std::nullopt;
  if (html.substr(lt + 1, 3) == "!--") {
    // Comments are handled before the general search for ">", since they may contain that
    // character. Starting at lt + 4 keeps the opening dashes from counting as the closing ones.
    const std::size_t end = html.find("-->", lt + 4);
    if (end == std::string_view::npos) return std::nullopt;
    return Tag{.resume = end + 3};
  }
  const std::size_t end = html.find('>', lt + 1);
  if (end == std::string_view::npos) return std::nullopt;
  // For "<br/>" at 0 the ">" is at 4, so the text is "br/" and the scan resumes at 5.
  Tag tag{.text = html.substr(lt + 1, end - lt - 1), .resume = end + 1};
  if (tag.text.starts_with('!')) return tag;
  tag.closing = tag.text.starts_with('/');
  std::size_t at = 0;
  while (at < tag.text.size() && tag.text[at] == '/')
    ++at;
  const std::size_t name_start = at;
  while (at < tag.text.size() && ascii_alnum(tag.text[at]))
    ++at;
  tag.name = ascii_lowered(tag.text.substr(name_start, at - name_start));
  // A namespaced name ("o:p") counts by the part before the colon.
  if (at + 1 < tag.text.size() && tag.text[at] == ':' && ascii_alnum(tag.text[at + 1])) {
    ++at;
    while (at < tag.text.size() && ascii_alnum(tag.text[at]))
      ++at;
  }
  // The name has to end at white space, a slash or the tag's end; "<a-b>" stops at the hyphen and
  // is kept as text.
  if (at < tag.text.size() && !ascii_space(tag.text[at]) && tag.text[at] != '/')
    return std::nullopt;
  return tag;
}

// Line ends without white space, no two blank lines in a row, nothing trailing.
std::string tidy_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool have_line = false;
  bool previous_empty = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t newline = text.find('\n', start);
    // Trimming comes before the blank-line test, so a line of spaces counts as blank. Leading
    // white space is kept.
    const std::string_view line = text::unicode_trim_end(text.substr(
        start, newline == std::string_view::npos ? std::string_view::npos : newline - start));
    // For "a\n\n\n\nb" the first blank line is kept and the next two are dropped, giving "a\n\nb".
    // A blank first line is kept too.
    if (!(line.empty() && have_line && previous_empty)) {
      if (have_line) out += '\n';
      out.append(line);
      have_line = true;
      previous_empty = line.empty();
    }
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  out.resize(text::unicode_trim_end(out).size());
  return out;
}

// "DD" and the like: exactly `count` digits at `at`.
std::optional<int> fixed_digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!ascii_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

} // namespace

std::string decode_html_entities(std::string_view text) {
  std::string out;
  // A reference is longer than the text it decodes to, so the input's size is enough room.
  out.reserve(text.size());
  append_decoded(out, text);
  return out;
}

std::string html_to_text(std::string_view html) {
  TextWriter writer;
  writer.out.reserve(html.size());
  std::size_t at = 0;
  while (at < html.size()) {
    const std::size_t lt = html.find('<', at);
    if (lt == std::string_view::npos) {
      append_decoded(writer.out, html.substr(at));
      break;
    }
    // The text before the tag is written first, because open_link records the current length as
    // the start of the link's text.
    append_decoded(writer.out, html.substr(at, lt - at));
    const std::optional<Tag> tag = read_tag(html, lt);
    if (!tag) {
      // Consumes the "<" alone, so a real tag later in the rejected stretch is still recognised.
      writer.out += '<';
      at = lt + 1;
      continue;
    }
    if (!tag->name.empty()) apply_tag(writer, tag->name, tag->closing, tag->text);
    at = tag->resume;
  }
  return tidy_lines(writer.out);
}

std::optional<double> rfc3339_seconds(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  const auto year = fixed_digits(text, 0, 4);
  const auto month = fixed_digits(text, 5, 2);
  const auto day = fixed_digits(text, 8, 2);
  const auto hour = fixed_digits(text, 11, 2);
  const auto minute = fixed_digits(text, 14, 2);
  const auto second = fixed_digits(text, 17, 2);
  // A value for `second` proves that there are at least 19 bytes, so the separators below can be
  // indexed. This check has to stay first.
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  // Second 60 is a leap second, which the epoch count folds into the next one.
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Rejects days the month does not have, leap years included: 2024-02-29 passes and 2025-02-29
  // does not.
  if (!date.ok()) return std::nullopt;

  std::size_t at = 19;
  std::int64_t micros = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t digits_start = at;
    int kept = 0;
    while (at < text.size() && ascii_digit(text[at])) {
      // Digits past the sixth are passed over, not rounded: ".1234567" keeps 123456. Shorter
      // fractions are padded below, so ".7" becomes 700000.
      if (kept < 6) {
        micros = micros * 10 + (text[at] - '0');
        ++kept;
      }
      ++at;
    }
    if (at == digits_start) return std::nullopt;
    for (; kept < 6; ++kept)
      micros *= 10;
  }

  std::int64_t offset_seconds = 0;
  if (at >= text.size()) return std::nullopt;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const auto offset_hour = fixed_digits(text, at + 1, 2);
    const auto offset_minute = fixed_digits(text, at + 4, 2);
    // The order matters: only after the minute digits have been read is `text[at + 3]` known to be
    // in range.
    if (!offset_hour || !offset_minute || text[at + 3] != ':' || *offset_hour > 23 ||
        *offset_minute > 59)
      return std::nullopt;
    // Local time runs ahead of UTC for a "+" offset, so the offset is subtracted later:
    // 10:30+01:00 gives 3600 and ends as 09:30Z.
    offset_seconds = (*offset_hour * 3600 + *offset_minute * 60) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  const std::int64_t seconds =
      days * 86400 + *hour * 3600 + *minute * 60 + *second - offset_seconds;
  // The fraction moves the instant forward before 1970 too: 23:59:59.5 on 1969-12-31 is -1 + 0.5 =
  // -0.5.
  return static_cast<double>(seconds) + static_cast<double>(micros) / 1e6;
}

} // namespace vorma::app::calendar
