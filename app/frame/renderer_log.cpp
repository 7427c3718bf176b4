/*
 * Turns text sent by a page into bounded single-line log records. The command reads its arguments
 * and hands them to the process-wide RendererLog, which first charges the line to one of two
 * budgets and then decides whether to write it, write a suppression notice or drop it. Text that
 * is written passes through sanitize_page_text, and a component stack is first reduced to its
 * names.
 */
#include "app/frame/renderer_log.h"

#include <cctype>

#include "vorma-core/log.h"

namespace vorma::app {

namespace {
constexpr std::string_view kTarget = "renderer";
constexpr std::size_t kComponentsMaxBytes = 300;
constexpr std::size_t kMessageMaxBytes = 8192;
constexpr std::size_t kFieldMaxBytes = 256;

// The longest prefix of at most `max_bytes` that does not split a UTF-8 character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Bytes of the form 10xxxxxx continue a character, so the cut moves back to a character's first
  // byte. For "héllo" and 2 bytes, index 2 is the second byte of "é", so the cut moves to 1 and
  // leaves "h".
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
} // namespace

std::string component_names(std::string_view stack) {
  std::string out;
  // Tracks whether a name was added, not whether `out` is empty: an "at " line without a name adds
  // an empty entry, and the next one still gets its separator, as in " < Root".
  bool first = true;
  std::size_t start = 0;
  while (start <= stack.size()) {
    std::size_t end = stack.find('\n', start);
    if (end == std::string_view::npos) end = stack.size();
    std::string_view line = stack.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && is_space(line.front()))
      line.remove_prefix(1);
    if (line.starts_with("at ")) {
      std::string_view rest = line.substr(3);
      while (!rest.empty() && is_space(rest.front()))
        rest.remove_prefix(1);
      std::size_t word_end = 0;
      while (word_end < rest.size() && !is_space(rest[word_end]))
        ++word_end;
      if (!first) out += " < ";
      out += rest.substr(0, word_end);
      first = false;
    }
    if (end == stack.size()) break;
  }
  if (out.size() > kComponentsMaxBytes) {
    out = std::string(utf8_prefix(out, kComponentsMaxBytes)) + "…";
  }
  return out;
}

// The cap counts input bytes before escaping, so the result can be longer: a control byte such as
// 0x1b grows to four characters, and a cut adds the ellipsis.
std::string sanitize_page_text(std::string_view text, std::size_t max_bytes) {
  const std::string_view kept = utf8_prefix(text, max_bytes);
  std::string out;
  out.reserve(kept.size());
  for (char c : kept) {
    // Compared as unsigned, because bytes of multi-byte characters may be negative as plain char
    // and would then be escaped as if below 0x20.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (u < 0x20 || u == 0x7F)
        out += fmt::format("\\x{:02x}", u);
      else
        out.push_back(c);
    }
  }
  if (kept.size() < text.size()) out += "…";
  return out;
}

void RendererLog::record(std::string_view label, std::string_view level, std::string_view message,
                         const std::optional<std::string>& source,
                         const std::optional<std::string>& component_stack) {
  const bool is_debug = level == "debug";
  auto& counter = is_debug ? debug_lines_ : other_lines_;
  const int budget = is_debug ? kDebugBudget : kOtherBudget;
  // The atomic increment gives each concurrent caller its own number. With a budget of 20, callers
  // that get 0 to 19 write their line, the one that gets 20 writes the notice, and later ones
  // return silently.
  const int previous = counter.fetch_add(1);
  const std::string safe_label = sanitize_page_text(label, kFieldMaxBytes);
  if (previous == budget) {
    log::warn(kTarget, "window={} level={} further renderer lines suppressed", safe_label,
              sanitize_page_text(level, kFieldMaxBytes));
    return;
  }
  if (previous > budget) return;

  const std::string source_text = source ? sanitize_page_text(*source, kFieldMaxBytes) : "-";
  const std::string safe_message = sanitize_page_text(message, kMessageMaxBytes);
  if (is_debug) {
    log::debug(kTarget, "window={} source={} {}", safe_label, source_text, safe_message);
    return;
  }
  const std::string components =
      component_stack ? sanitize_page_text(component_names(*component_stack), kMessageMaxBytes)
                      : "-";
  log::error(kTarget, "window={} source={} {} components={}", safe_label, source_text, safe_message,
             components);
}

RendererLog& renderer_log() {
  static RendererLog log;
  return log;
}

// The label comes from the call, not from the page's arguments. The answer is null even when the
// budget dropped the line.
CommandResult app_log_renderer_error_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto level, call.arg<std::string>("level"));
  VORMA_ASSIGN_OR_RETURN(auto message, call.arg<std::string>("message"));
  VORMA_ASSIGN_OR_RETURN(auto source, call.optional_arg<std::string>("source"));
  VORMA_ASSIGN_OR_RETURN(auto stack, call.optional_arg<std::string>("componentStack"));
  renderer_log().record(call.window_label(), level, message, source, stack);
  return Json(nullptr);
}

} // namespace vorma::app
