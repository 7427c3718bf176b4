#include "app/export/actions/slack_action.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "app/text/markdown_autolink.h"
#include "app/text/markdown_escape.h"
#include "app/text/unicode.h"
#include "app/webhook/sender.h"
#include "app/webhook/webhook_urls.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::exports {

namespace {

constexpr std::string_view kLogTarget = "vorma_app::export::actions::slack";
constexpr std::size_t kMessageLimit = 40000;
constexpr std::string_view kOverflowLine =
    "_The rest of these notes didn't fit in Slack's message limit._";
// Room for the overflow line and the line feed before it.
constexpr std::size_t kKeptLimit = kMessageLimit - 62 - 1;
constexpr std::uint32_t kAttemptLimit = 3;
// The marks around the number of an autolink set aside (see set_escapes_aside).
constexpr std::string_view kLinkOpen = "\xEF\xB7\x9A";  // U+FDDA
constexpr std::string_view kLinkClose = "\xEF\xB7\x9B"; // U+FDDB

// The scalar value at `at` (negative for a byte that starts none), and where
// the next one starts.
UChar32 scalar_at(std::string_view text, std::size_t at, std::size_t& next) {
  auto offset = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(text.data(), offset, static_cast<int32_t>(text.size()), c);
  next = static_cast<std::size_t>(offset);
  return c;
}

bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// Byte length of the leading run of white space.
std::size_t indentation_length(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t next;
    if (!is_white_space(scalar_at(line, at, next))) break;
    at = next;
  }
  return at;
}

bool holds_white_space(std::string_view text) {
  for (std::size_t at = 0, next; at < text.size(); at = next)
    if (is_white_space(scalar_at(text, at, next))) return true;
  return false;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (true) {
    std::size_t found = text.find(from, at);
    if (found == std::string_view::npos) break;
    out.append(text.substr(at, found - at));
    out.append(to);
    at = found + from.size();
  }
  out.append(text.substr(at));
  return out;
}

// "[text](target)" becomes "<target|text>"; anything that is not a whole
// link with a text and a target free of white space stays as written.
std::string convert_links(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t open = text.find('[', at);
    if (open == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    std::size_t close = text.find(']', open + 1);
    std::size_t paren = close == std::string_view::npos ? close : close + 1;
    std::size_t end = (paren < text.size() && text[paren] == '(') ? text.find(')', paren + 1)
                                                                  : std::string_view::npos;
    if (end != std::string_view::npos) {
      std::string_view label = text.substr(open + 1, close - open - 1);
      std::string_view target = text.substr(paren + 1, end - paren - 1);
      // A link holds no link, in CommonMark as in Slack.
      if (!label.empty() && !target.empty() && !holds_white_space(target) &&
          label.find(kLinkOpen) == std::string_view::npos) {
        out.append("<").append(target).append("|").append(label).append(">");
        at = end + 1;
        continue;
      }
    }
    out.push_back('[');
    at = open + 1;
  }
  out.append(text.substr(at));
  return out;
}

// Slack reads no backslash escapes, and the document escapes plain text with
// them. An escaped character that the conversion would take for markup is set
// aside as a noncharacter (U+FDD0 on, which Unicode keeps for a program's own
// use) and comes back as itself, with Slack's escapes, once the markup is
// converted; any other escaped character just loses its backslash. Code spans
// keep their backslashes, as CommonMark keeps them. A web or e-mail autolink
// is set aside whole, as U+FDDA, its number and U+FDDB, and comes back as
// Slack's own link.
constexpr std::string_view kMarkupCharacters = "&<>~*_[]()";
constexpr std::string_view kAsideLead = "\xEF\xB7"; // U+FDD0 to U+FDD9 are EF B7 90 to 99
constexpr unsigned char kAsideFirst = 0x90;

struct SetAside {
  std::string text;
  // Slack's links for the autolinks set aside, by number.
  std::vector<std::string> links;
};

std::size_t backtick_run(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && text[end] == '`')
    ++end;
  return end - at;
}

// Where the code span opened by `length` backticks at `at` ends (just past its
// closing run), or nothing when no run of that length follows.
std::optional<std::size_t> code_span_end(std::string_view text, std::size_t at,
                                         std::size_t length) {
  for (std::size_t i = at + length; i < text.size();) {
    if (text[i] != '`') {
      ++i;
      continue;
    }
    const std::size_t run = backtick_run(text, i);
    if (run == length) return i + run;
    i += run;
  }
  return std::nullopt;
}

std::string slack_escaped(std::string_view text) {
  return replace_all(replace_all(replace_all(text, "&", "&amp;"), "<", "&lt;"), ">", "&gt;");
}

// Slack's link for the autolink, or nothing for one it should not link: a
// scheme other than the web's, or a "|", which would end Slack's target.
std::optional<std::string> slack_link(const text::Autolink& link) {
  if (link.content.find('|') != std::string_view::npos) return std::nullopt;
  if (link.kind == text::AutolinkKind::Email)
    return "<mailto:" + slack_escaped(link.content) + "|" + slack_escaped(link.content) + ">";
  const std::string scheme = text::unicode_lower(link.content.substr(0, link.content.find(':')));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return "<" + slack_escaped(link.content) + ">";
}

SetAside set_escapes_aside(std::string_view text) {
  SetAside aside;
  std::string& out = aside.text;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '`') {
      const std::size_t run = backtick_run(text, i);
      const std::size_t end = code_span_end(text, i, run).value_or(i + run);
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '<') {
      const text::Autolink link = text::markdown_autolink_at(text, i);
      if (auto converted = link.length > 0 ? slack_link(link) : std::nullopt) {
        out.append(kLinkOpen).append(std::to_string(aside.links.size())).append(kLinkClose);
        aside.links.push_back(std::move(*converted));
        i += link.length;
        continue;
      }
    }
    if (c == '\\' && i + 1 < text.size() && text::is_ascii_punctuation(text[i + 1])) {
      const std::size_t markup = kMarkupCharacters.find(text[i + 1]);
      if (markup == std::string_view::npos) {
        out.push_back(text[i + 1]);
      } else {
        out.append(kAsideLead);
        out.push_back(static_cast<char>(kAsideFirst + markup));
      }
      i += 2;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return aside;
}

// The number of the link set aside at `at`, and where its mark ends.
std::optional<std::pair<std::size_t, std::size_t>> link_mark_at(std::string_view text,
                                                                std::size_t at) {
  if (text.substr(at, kLinkOpen.size()) != kLinkOpen) return std::nullopt;
  const std::size_t digits = at + kLinkOpen.size();
  const std::size_t close = text.find(kLinkClose, digits);
  if (close == std::string_view::npos || close == digits) return std::nullopt;
  std::size_t number = 0;
  for (std::size_t i = digits; i < close; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    number = number * 10 + static_cast<std::size_t>(text[i] - '0');
  }
  return std::pair{number, close + kLinkClose.size()};
}

std::string restore_escapes(std::string_view text, const std::vector<std::string>& links) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (auto mark = link_mark_at(text, i); mark && mark->first < links.size()) {
      out.append(links[mark->first]);
      i = mark->second;
      continue;
    }
    const bool aside = i + 2 < text.size() && text.substr(i, 2) == kAsideLead &&
                       static_cast<unsigned char>(text[i + 2]) >= kAsideFirst &&
                       static_cast<unsigned char>(text[i + 2]) - kAsideFirst <
                           static_cast<int>(kMarkupCharacters.size());
    if (!aside) {
      out.push_back(text[i++]);
      continue;
    }
    switch (const char c =
                kMarkupCharacters[static_cast<unsigned char>(text[i + 2]) - kAsideFirst]) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    default: out.push_back(c);
    }
    i += 3;
  }
  return out;
}

std::string_view drop_bold_wrapping(std::string_view text) {
  if (text.size() >= 4 && text.starts_with("**") && text.ends_with("**"))
    return text.substr(2, text.size() - 4);
  return text;
}

// The text after "# " to "###### ", or nothing when `rest` is no heading.
std::optional<std::string_view> heading_text(std::string_view rest) {
  std::size_t hashes = 0;
  while (hashes < rest.size() && rest[hashes] == '#')
    ++hashes;
  if (hashes < 1 || hashes > 6 || hashes >= rest.size() || rest[hashes] != ' ') return std::nullopt;
  return rest.substr(hashes + 1);
}

std::string limit_message(std::string text) {
  if (text::unicode_prefix(text, kMessageLimit).size() == text.size()) return text;
  std::string_view kept = text::unicode_prefix(text, kKeptLimit);
  std::size_t last_break = kept.rfind('\n');
  if (last_break != std::string_view::npos && last_break > 0) kept = kept.substr(0, last_break);
  std::string limited(text::unicode_trim_end(kept));
  limited.push_back('\n');
  limited.append(kOverflowLine);
  return limited;
}

std::string message_body(const std::string& text) {
  OrderedJson body = OrderedJson::object();
  body["text"] = text;
  body["unfurl_links"] = false;
  body["unfurl_media"] = false;
  return body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

} // namespace

ActionResult run_slack_action(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                              std::string_view meeting_id, const ResolvedAction& action) {
  const webhook::DeliveryOptions& options = webhook::delivery_options(app);
  const auto* destination = std::get_if<settings::SlackDestination>(&action.destination);
  if (destination == nullptr || !destination->url ||
      !webhook::is_slack_webhook_url(*destination->url, options.slack_hosts))
    return std::unexpected(ActionFailure{"no Slack webhook URL configured", 0});
  const auto* tmpl = std::get_if<settings::DocumentTemplate>(&action.payload);
  if (tmpl == nullptr)
    return std::unexpected(ActionFailure{"Slack can only carry a markdown document", 0});

  auto composed =
      compose_meeting_document(app, meeting_id, *tmpl, FileNaming::none(), std::move(pool));
  if (!composed) return std::unexpected(ActionFailure{composed.error().message, 0});
  std::string text = build_slack_text(composed->markdown);
  if (text::unicode_trim(text).empty())
    return std::unexpected(ActionFailure{"the template rendered nothing to send", 0});

  webhook::WebhookRequest request;
  request.url = *destination->url;
  request.method = "POST";
  request.body = message_body(text);
  request.content_type = "application/json";
  request.tls_verification = true;
  webhook::WebhookOutcome outcome = webhook::post_webhook(request, kAttemptLimit, options);
  if (!outcome.success)
    return std::unexpected(
        ActionFailure{outcome.error.value_or("unknown error"), outcome.attempts});
  log::info(kLogTarget, "[action] Sent meeting {} to Slack", meeting_id);
  return {};
}

std::string build_slack_text(std::string_view document) {
  std::string text;
  text.reserve(document.size() + document.size() / 8);
  std::size_t at = 0;
  bool first = true;
  while (at < document.size()) {
    std::size_t end = document.find('\n', at);
    std::string_view line = document.substr(at, end == std::string_view::npos ? end : end - at);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!first) text.push_back('\n');
    text.append(slack_line_to_mrkdwn(line));
    first = false;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return limit_message(std::move(text));
}

std::string slack_line_to_mrkdwn(std::string_view line) {
  std::size_t indent_length = indentation_length(line);
  std::string out(line.substr(0, indent_length));
  std::string_view rest = line.substr(indent_length);
  if (rest.empty()) return out;

  if (auto heading = heading_text(rest)) {
    std::string_view text = drop_bold_wrapping(text::unicode_trim(*heading));
    return out.append("*").append(slack_inline_to_mrkdwn(text)).append("*");
  }
  if (rest.size() >= 2 && (rest.starts_with("- ") || rest.starts_with("* "))) {
    std::string_view item = rest.substr(2);
    std::string marked;
    if (item.size() >= 4 && item.starts_with("[x] "))
      marked = std::string("☑ ").append(item.substr(4));
    else if (item.size() >= 4 && item.starts_with("[ ] "))
      marked = std::string("☐ ").append(item.substr(4));
    else
      marked = std::string(item);
    return out.append("• ").append(slack_inline_to_mrkdwn(marked));
  }
  if (rest.starts_with("> "))
    return out.append("> ").append(slack_inline_to_mrkdwn(rest.substr(2)));
  return out.append(slack_inline_to_mrkdwn(rest));
}

std::string slack_inline_to_mrkdwn(std::string_view text) {
  constexpr std::string_view kPlaceholder{"\0", 1};
  SetAside aside = set_escapes_aside(text);
  std::string out = replace_all(aside.text, "&", "&amp;");
  out = replace_all(out, "<", "&lt;");
  out = replace_all(out, ">", "&gt;");
  out = replace_all(out, "~~", "~");
  // Double asterisks are set aside so that the single-asterisk pass below
  // cannot pair them; they come back as Slack's single-asterisk bold.
  out = replace_all(out, "**", kPlaceholder);
  out = wrap_delimited_spans(out, "*", '_');
  out = wrap_delimited_spans(out, "__", '*');
  out = replace_all(out, kPlaceholder, "*");
  return restore_escapes(convert_links(out), aside.links);
}

std::string wrap_delimited_spans(std::string_view text, std::string_view delimiter,
                                 char replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (true) {
    std::size_t open = text.find(delimiter, at);
    if (open == std::string_view::npos || delimiter.empty()) break;
    std::size_t inner_start = open + delimiter.size();
    std::size_t close = text.find(delimiter, inner_start);
    if (close != std::string_view::npos) {
      std::string_view inner = text.substr(inner_start, close - inner_start);
      if (!inner.empty() && !inner.starts_with(' ') && !inner.ends_with(' ') &&
          inner.find("://") == std::string_view::npos) {
        out.append(text.substr(at, open - at));
        out.push_back(replacement);
        out.append(inner);
        out.push_back(replacement);
        at = close + delimiter.size();
        continue;
      }
    }
    out.append(text.substr(at, inner_start - at));
    at = inner_start;
  }
  out.append(text.substr(at));
  return out;
}

} // namespace vorma::app::exports
