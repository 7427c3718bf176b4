#include "app/export/template.h"

#include <array>
#include <cmath>

#include <fmt/core.h>
#include <unicode/utf8.h>

#include "app/export/brace_tokens.h"
#include "app/export/local_time.h"
#include "app/llm/think_tags.h"
#include "app/settings/document_templates.h"
#include "app/text/markdown_escape.h"
#include "app/text/unicode.h"

namespace vorma::app::exports {

namespace {

using Kind = TemplateValue::Kind;

constexpr std::string_view kEmDash = " \u2014 ";

constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

TemplateValue text_value(std::string text) { return {Kind::Text, std::move(text), {}}; }
TemplateValue list_value(std::vector<std::string> items) {
  return {Kind::List, {}, std::move(items)};
}
TemplateValue block_value(std::string text) { return {Kind::Block, std::move(text), {}}; }
TemplateValue plain_value(std::string text) { return {Kind::Plain, std::move(text), {}}; }

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(items[i]);
  }
  return out;
}

// The eight date and time values of one local wall-clock time.
void add_date_values(ExportTemplateVars& vars, const LocalStart& at) {
  vars["date"] = text_value(fmt::format("{}, {} {}, {:04}", kWeekdays[at.weekday % 7],
                                        kMonths[(at.month + 11) % 12], at.day, at.year));
  const long offset_minutes = std::labs(at.offset_seconds) / 60;
  vars["dateIso"] = text_value(fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}",
                                           at.year, at.month, at.day, at.hour, at.minute, at.second,
                                           at.offset_seconds < 0 ? '-' : '+', offset_minutes / 60,
                                           offset_minutes % 60));
  vars["time"] = plain_value(fmt::format("{:02}-{:02}", at.hour, at.minute));
  vars["year"] = plain_value(fmt::format("{:04}", at.year));
  vars["month"] = plain_value(fmt::format("{:02}", at.month));
  vars["day"] = plain_value(fmt::format("{:02}", at.day));
  vars["hour"] = plain_value(fmt::format("{:02}", at.hour));
  vars["minute"] = plain_value(fmt::format("{:02}", at.minute));
}

std::string duration_text(double started_at, std::optional<double> ended_at) {
  if (!ended_at) return {};
  double d = *ended_at - started_at;
  if (!(d > 0)) return {};
  if (d < 60) return fmt::format("{}s", static_cast<long long>(std::floor(d)));
  const auto whole = static_cast<long long>(std::floor(std::min(d, 9.0e15)));
  const long long hours = whole / 3600;
  const long long minutes = (whole % 3600) / 60;
  if (hours >= 1) return fmt::format("{}h {}m", hours, minutes);
  return fmt::format("{}m", minutes);
}

// The participant lists of the three list values, from the two loaded lists.
void add_participant_values(ExportTemplateVars& vars, const std::vector<std::string>& names,
                            const std::vector<std::optional<std::string>>& emails) {
  std::vector<std::string> pairs, addresses;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::optional<std::string> email = i < emails.size() ? emails[i] : std::nullopt;
    if (email) {
      pairs.push_back(names[i] + " <" + *email + ">");
      addresses.push_back(*email);
    } else {
      pairs.push_back(names[i]);
    }
  }
  vars["participants"] = list_value(names);
  vars["participantPairs"] = list_value(std::move(pairs));
  vars["emails"] = list_value(std::move(addresses));
}

bool present(const ExportTemplateVars& vars, const std::string& name) {
  auto it = vars.find(name);
  return it != vars.end() && it->second.present();
}

// The presence an opening directive tests: `transcript` opens a block when
// either transcript is present.
bool directive_present(const ExportTemplateVars& vars, const std::string& name) {
  if (name == "transcript")
    return present(vars, "transcript") || present(vars, "transcriptTimestamped");
  return present(vars, name);
}

std::string written_whole(const TemplateValue& value) {
  return value.kind == Kind::List ? join(value.items, ", ") : value.text;
}

// Where a line lands: YAML front matter takes values as YAML writes them; the
// Markdown body takes plain values escaped, so that they read as their text.
enum class LineContext { FrontMatter, Markdown };

// The text of one token's content (between the braces), or nothing when the
// token is to be written literally. Only plain values are escaped for
// Markdown, whatever the modifier: `Block` values are Markdown already (and
// escaped where they were built), `Plain` values are digits, and wiki links
// are markup the template asks for, made of names without the characters
// that would break them.
std::optional<std::string> token_output(std::string_view content, const ExportTemplateVars& vars,
                                        LineContext context) {
  auto as_text = [&](std::string text) {
    return context == LineContext::Markdown ? text::escape_markdown_text(text) : text;
  };
  const std::size_t colon = content.find(':');
  const std::string name(content.substr(0, colon));
  // A pointer rather than an optional: g++ 12 warns falsely about an
  // optional string view read after its check.
  const std::string_view modifier_text =
      colon == std::string_view::npos ? std::string_view() : content.substr(colon + 1);
  const std::string_view* modifier = colon == std::string_view::npos ? nullptr : &modifier_text;

  if (name == "date" && modifier && modifier->starts_with("iso")) {
    auto iso = vars.find("dateIso");
    if (iso == vars.end()) return std::nullopt;
    if (*modifier == "iso") return as_text(quote_value(written_whole(iso->second)));
    if (*modifier == "iso:raw") return as_text(written_whole(iso->second));
    return std::nullopt;
  }
  if (content == "transcript:timestamps") {
    auto stamped = vars.find("transcriptTimestamped");
    if (stamped == vars.end()) return std::nullopt;
    return written_whole(stamped->second);
  }

  auto found = vars.find(name);
  if (found == vars.end()) return std::nullopt;
  const TemplateValue& value = found->second;
  switch (value.kind) {
  case Kind::Text:
    if (!modifier) return as_text(quote_value(value.text));
    if (*modifier == "raw") return as_text(value.text);
    return std::nullopt;
  case Kind::List:
    if (!modifier) return as_text(quote_value(join(value.items, ", ")));
    if (*modifier == "raw") return as_text(join(value.items, ", "));
    if (*modifier == "list") return as_text(quote_list(value.items));
    if (*modifier == "wikilinks") return quote_list(wikilink_list(value.items));
    if (*modifier == "emails" && name == "participants") {
      auto pairs = vars.find("participantPairs");
      return as_text(
          quote_list(pairs == vars.end() ? std::vector<std::string>{} : pairs->second.items));
    }
    return std::nullopt;
  case Kind::Block:
    if (!modifier) return value.text;
    return std::nullopt;
  case Kind::Plain:
    if (!modifier || *modifier == "raw") return value.text;
    return std::nullopt;
  }
  return std::nullopt;
}

std::string render_line(std::string_view line, const ExportTemplateVars& vars,
                        LineContext context) {
  return replace_brace_tokens(
      line, [&](std::string_view content) { return token_output(content, vars, context); });
}

// Follows the output as a Markdown reader sees it: a first line of exactly
// "---" opens YAML front matter, and the next line that is "---" apart from
// trailing white space closes it. Without a closing line there is none.
class FrontMatterTracker {
public:
  explicit FrontMatterTracker(bool allowed) : state_(allowed ? State::NotYet : State::None) {}
  LineContext context_of_next_line() const {
    return state_ == State::Open ? LineContext::FrontMatter : LineContext::Markdown;
  }
  void written(std::string_view line) {
    if (state_ == State::NotYet)
      state_ = line == "---" ? State::Open : State::None;
    else if (state_ == State::Open && text::unicode_trim_end(line) == "---")
      state_ = State::Closed;
  }
  bool left_open() const { return state_ == State::Open; }

private:
  enum class State { NotYet, Open, Closed, None };
  State state_;
};

struct OpenBlock {
  bool active = false;
};

// The variable an opening directive line names, when the line is one.
std::optional<std::string> directive_name(std::string_view trimmed,
                                          const ExportTemplateVars& vars) {
  constexpr std::string_view kOpen = "{#if ";
  if (!trimmed.starts_with(kOpen) || trimmed.size() <= kOpen.size() || !trimmed.ends_with('}'))
    return std::nullopt;
  std::string name(
      text::unicode_trim(trimmed.substr(kOpen.size(), trimmed.size() - kOpen.size() - 1)));
  if (!vars.contains(name)) return std::nullopt;
  return name;
}

// One action point's task line; `as_text` writes its description and assignee.
template <typename AsText>
std::string point_line(const content::ActionPoint& point,
                       const std::map<std::string, std::string>& labels, AsText as_text) {
  const bool done = point.status == "done";
  std::string line = done ? "- [x] " : "- [ ] ";
  if (point.status == "suggested") line += "(suggested) ";
  line += done ? "~~" + as_text(point.description) + "~~" : as_text(point.description);

  std::optional<std::string> assignee;
  if (point.assignee_speaker_id)
    if (auto it = labels.find(*point.assignee_speaker_id); it != labels.end())
      assignee = it->second;
  if (!assignee && point.assignee_name_raw) {
    const std::string_view raw = text::unicode_trim(*point.assignee_name_raw);
    if (!raw.empty()) assignee = std::string(raw);
  }
  if (assignee) line += std::string(kEmDash) + as_text(*assignee);
  return line;
}

// The action point's line in a Markdown body: its texts read as written.
std::string markdown_point_line(const content::ActionPoint& point,
                                const std::map<std::string, std::string>& labels) {
  return point_line(point, labels,
                    [](std::string_view text) { return text::escape_markdown_text(text); });
}

// Code points a YAML reader does not take literally inside a double-quoted
// scalar: DEL and the C1 controls (not printable) and the three Unicode line
// breaks (folded into spaces), plus the two non-characters at the end of the BMP.
bool needs_unicode_escape(UChar32 c) {
  return (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFFFE || c == 0xFFFF;
}

} // namespace

bool TemplateValue::present() const { return !text.empty() || !items.empty(); }

namespace {

// The output lines of `body`, front matter recognised only when `front_matter`.
std::vector<std::string> rendered_lines(std::string_view body, const ExportTemplateVars& vars,
                                        bool front_matter, bool& front_matter_left_open) {
  std::vector<std::string> lines;
  std::vector<OpenBlock> stack;
  FrontMatterTracker tracker(front_matter);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = body.find('\n', start);
    const std::string_view line = body.substr(start, end - start);
    const std::string_view trimmed = text::unicode_trim(line);
    const bool outer_active = stack.empty() || stack.back().active;
    if (auto name = directive_name(trimmed, vars)) {
      stack.push_back({outer_active && directive_present(vars, *name)});
    } else if (trimmed == "{/if}" && !stack.empty()) {
      stack.pop_back();
    } else if (outer_active) {
      // The opening "---" holds no token, so its own context does not matter.
      lines.push_back(render_line(line, vars, tracker.context_of_next_line()));
      tracker.written(lines.back());
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  front_matter_left_open = tracker.left_open();
  return lines;
}

} // namespace

std::string render_template(std::string_view body, const ExportTemplateVars& vars) {
  bool left_open = false;
  std::vector<std::string> lines = rendered_lines(body, vars, true, left_open);
  // A "---" block that never closes is Markdown to every reader: render
  // again with all of it escaped.
  if (left_open) lines = rendered_lines(body, vars, false, left_open);
  while (!lines.empty() && text::unicode_trim(lines.back()).empty())
    lines.pop_back();
  std::string out;
  for (const auto& line : lines) {
    out.append(line);
    out.push_back('\n');
  }
  return out.empty() ? std::string("\n") : out;
}

ExportTemplateVars template_vars(const DocumentSource& source) {
  const auto& meeting = source.meeting;
  ExportTemplateVars vars;
  add_date_values(vars, local_start(meeting.started_at));
  vars["title"] = text_value(meeting.title ? *meeting.title : vars["date"].text);
  vars["id"] = text_value(meeting.id);
  vars["duration"] = text_value(duration_text(meeting.started_at, meeting.ended_at));
  add_participant_values(vars, source.participant_names, source.participant_emails);

  std::vector<std::string> tags;
  for (const auto& tag : source.tags)
    tags.push_back(tag.name);
  vars["tags"] = list_value(std::move(tags));

  vars["calendarEventId"] = text_value(source.link_state && source.link_state->binding
                                           ? source.link_state->binding->calendar_event_id
                                           : std::string());
  vars["notes"] = block_value(
      meeting.human_notes ? std::string(text::unicode_trim(*meeting.human_notes)) : std::string());
  vars["summary"] = block_value(
      source.summary
          ? std::string(text::unicode_trim(llm::strip_think_tags(source.summary->content)))
          : std::string());

  std::map<std::string, std::string> labels;
  for (const auto& speaker : source.participants)
    if (speaker.label) labels.emplace(speaker.id, *speaker.label);
  std::vector<std::string> points;
  if (source.action_points)
    for (const auto& point : *source.action_points)
      points.push_back(markdown_point_line(point, labels));
  vars["actionPoints"] = block_value(join(points, "\n"));

  std::vector<std::string> chapters;
  if (source.chapters)
    for (const auto& chapter : *source.chapters)
      chapters.push_back("- " + text::escape_markdown_text(chapter.timestamp) +
                         std::string(kEmDash) + text::escape_markdown_text(chapter.title));
  vars["chapters"] = block_value(join(chapters, "\n"));

  vars["transcript"] = block_value(export_paragraphs(source.transcript));
  vars["transcriptTimestamped"] = block_value(export_paragraphs(source.transcript_timestamped));
  return vars;
}

std::string template_values(std::string_view body, const DocumentSource& source) {
  return render_template(body, template_vars(source));
}

ExportTemplateVars preview_template_vars() {
  ExportTemplateVars vars;
  const auto sample = unique_local_time(2026, 5, 3, 10, 30, 0);
  add_date_values(vars, local_start(sample.value_or(0.0)));
  vars["title"] = text_value("Weekly sync");
  vars["id"] = text_value("a1b2c3d4");
  vars["duration"] = text_value("45m");
  add_participant_values(vars, {"Ana", "Ben"}, {"ana@example.com", std::nullopt});
  vars["tags"] = list_value({"product", "planning"});
  vars["calendarEventId"] = text_value("4f2k9q7m1c8tt2");
  vars["notes"] = block_value("Ship the export rewrite this week.");
  vars["summary"] = block_value("The team agreed to ship the export rewrite.");

  const std::map<std::string, std::string> labels = {{"sample-ana", "Ana"}, {"sample-ben", "Ben"}};
  content::ActionPoint draft;
  draft.description = "Draft the migration";
  draft.status = "open";
  draft.assignee_speaker_id = "sample-ana";
  content::ActionPoint review;
  review.description = "Book the review";
  review.status = "done";
  review.assignee_speaker_id = "sample-ben";
  vars["actionPoints"] =
      block_value(markdown_point_line(draft, labels) + "\n" + markdown_point_line(review, labels));
  vars["chapters"] = block_value("- 00:00" + std::string(kEmDash) + "Intro\n- 04:12" +
                                 std::string(kEmDash) + "Export rewrite");
  vars["transcript"] = block_value("**Ana** Shall we ship it?\n\n**Ben** Let us.");
  vars["transcriptTimestamped"] =
      block_value("**Ana** [00:02] Shall we ship it?\n\n**Ben** [00:05] Let us.");
  return vars;
}

std::string_view default_template_body() {
  // Read once from the built-in default template, so the two never differ.
  static const std::string body = settings::builtin_document_templates().front().body;
  return body;
}

std::string quote_value(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    int32_t offset = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(text.data(), offset, static_cast<int32_t>(text.size()), c);
    i = static_cast<std::size_t>(offset);
    switch (c) {
    case '\t': out += "\\t"; continue;
    case '\n': out += "\\n"; continue;
    case '\r': out += "\\r"; continue;
    case '"': out += "\\\""; continue;
    case '\\': out += "\\\\"; continue;
    default: break;
    }
    if (c >= 0 && (c < 0x20 || (c <= 0xFF && needs_unicode_escape(c))))
      out += fmt::format("\\x{:02X}", c);
    else if (c >= 0 && needs_unicode_escape(c))
      out += fmt::format("\\u{:04X}", c);
    else
      out.append(text.substr(start, i - start));
  }
  out += '"';
  return out;
}

std::string quote_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += quote_value(items[i]);
  }
  return out + "]";
}

std::optional<std::string> wikilink(std::string_view text) {
  constexpr std::string_view kRemoved = "[]#^|*\"\\/<>:?";
  std::string kept;
  for (char c : text)
    if (kRemoved.find(c) == std::string_view::npos) kept.push_back(c);
  std::string joined;
  for (std::string_view word : text::unicode_words(kept)) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(word);
  }
  if (joined.empty()) return std::nullopt;
  return "[[" + joined + "]]";
}

std::vector<std::string> wikilink_list(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const auto& item : items)
    if (auto link = wikilink(item)) out.push_back(std::move(*link));
  return out;
}

std::string action_point_line(const content::ActionPoint& point,
                              const std::map<std::string, std::string>& labels) {
  return point_line(point, labels, [](std::string_view text) { return std::string(text); });
}

std::string export_paragraphs(const std::optional<std::string>& transcript) {
  if (!transcript) return {};
  std::string_view text = text::unicode_trim(*transcript);
  if (const std::size_t blank = text.find("\n\n"); blank != std::string_view::npos)
    text.remove_prefix(blank + 2);
  // A CR or CRLF ends a line as a line feed does, for Markdown readers too.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r')
      out += "\n\n";
    else
      out.push_back(text[i]);
  }
  return out;
}

} // namespace vorma::app::exports
