#include "app/frame/problem_report_log.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <span>
#include <sstream>

#include "app/frame/logging.h"

namespace vorma::app {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    unsigned char low = 0x80, high = 0xBF;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (k == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string content = text.str();
  if (!valid_utf8(content)) return std::nullopt;
  return content;
}

std::string join_lines(std::span<const std::string_view> lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out.append(lines[i]);
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Copies `text`, handing every match of `re` (left to right, no overlaps) to
// `replace`, which gets the whole match and its capture groups.
template <std::size_t Groups, class Replace>
std::string replace_matches(std::string_view text, const RE2& re, Replace&& replace) {
  std::array<re2::StringPiece, Groups + 1> found;
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size() &&
         re.Match(text, pos, text.size(), RE2::UNANCHORED, found.data(), found.size())) {
    const auto start = static_cast<std::size_t>(found[0].data() - text.data());
    const std::size_t end = start + found[0].size();
    out.append(text.substr(pos, start - pos));
    if (end == start) break; // none of the patterns here can match empty text
    out += replace(found);
    pos = end;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

std::string_view view_of(const re2::StringPiece& p) { return {p.data(), p.size()}; }

// Chat and automation services take a message from anyone who knows the
// address: the whole address is the secret.
bool is_webhook(std::string_view host, std::string_view path) {
  const std::string h = lower(host);
  const std::string p = lower(path);
  if (h == "hooks.slack.com" || h == "hooks.zapier.com" || h == "maker.ifttt.com") return true;
  if (h.ends_with(".webhook.office.com") || h == "webhook.office.com") return true;
  if ((h == "discord.com" || h.ends_with(".discord.com") || h == "discordapp.com" ||
       h.ends_with(".discordapp.com")) &&
      p.starts_with("/api/webhooks"))
    return true;
  return p.find("/webhook") != std::string::npos || p.find("/hooks/") != std::string::npos;
}

std::string redact_url(std::string_view url) {
  const auto scheme_end = url.find("://");
  const std::string_view head = url.substr(0, scheme_end + 3);
  std::string_view rest = url.substr(scheme_end + 3);
  const auto authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view after = rest.substr(authority_end);
  const auto at = authority.rfind('@');
  const bool has_userinfo = at != std::string_view::npos;
  const std::string_view host_port = has_userinfo ? authority.substr(at + 1) : authority;
  std::string_view host = host_port;
  if (!host.starts_with('[')) host = host.substr(0, host.find(':'));
  const auto path_end = std::min(after.find_first_of("?#"), after.size());
  const std::string_view path = after.substr(0, path_end);
  if (is_webhook(host, path)) return "<webhook>";

  std::string out(head);
  if (has_userinfo) out += "<userinfo>@";
  out.append(host_port);
  out.append(path);
  std::string_view tail = after.substr(path_end);
  if (tail.starts_with('?')) {
    out += "?<query>";
    const auto hash = tail.find('#');
    tail = hash == std::string_view::npos ? std::string_view() : tail.substr(hash);
  }
  if (tail.starts_with('#')) out += "#<fragment>";
  return out;
}

// Sentence punctuation right after a URL is not part of it.
constexpr std::string_view kUrlTrailers = ".,;:!?)]}";

std::string redact_urls(std::string_view text) {
  static const RE2 url(R"re((?i)\b[a-z][a-z0-9+.-]*://[^\s"'<>`]+)re");
  return replace_matches<0>(text, url, [](const auto& found) {
    std::string_view whole = view_of(found[0]);
    std::size_t keep = whole.size();
    while (keep > 0 && kUrlTrailers.find(whole[keep - 1]) != std::string_view::npos)
      --keep;
    return redact_url(whole.substr(0, keep)) + std::string(whole.substr(keep));
  });
}

std::string redact_bearer_tokens(std::string_view text) {
  static const RE2 bearer(R"re((?i)\b(bearer\s+)[A-Za-z0-9._~+/-]{8,}=*)re");
  return replace_matches<1>(
      text, bearer, [](const auto& found) { return std::string(view_of(found[1])) + "<token>"; });
}

std::string redact_addresses(std::string_view text) {
  // RE2's \w is ASCII; an address may be written in any script.
  static const RE2 address(
      R"re((?i)[\pL\pN\p{M}\p{Pc}.%+-]+(?:@|%40)([\pL\pN\p{M}\p{Pc}-]+(?:\.[\pL\pN\p{M}\p{Pc}-]+)*\.(?:xn--[a-z0-9-]+|\pL{2,})))re");
  static const RE2 scale_suffix(R"re(^\p{Nd}+x\.)re");
  return replace_matches<1>(text, address, [](const auto& found) {
    if (RE2::PartialMatch(found[1], scale_suffix)) return std::string(view_of(found[0]));
    return std::string("<address>");
  });
}

} // namespace

std::vector<std::string_view> split_log_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string log_tail(std::string_view text, std::size_t count) {
  const auto lines = split_log_lines(text);
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  return join_lines(std::span(lines).subspan(first));
}

std::optional<std::string> panic_excerpt(std::string_view previous_log, std::size_t search) {
  const auto lines = split_log_lines(previous_log);
  const std::size_t first = lines.size() > search ? lines.size() - search : 0;
  for (std::size_t i = first; i < lines.size(); ++i)
    if (lines[i].find("Panic on thread") != std::string_view::npos)
      return join_lines(std::span(lines).subspan(i));
  return std::nullopt;
}

std::string problem_report_log_excerpt(const std::optional<std::filesystem::path>& current) {
  if (!current) return std::string(kLogNotAvailable);
  auto text = read_utf8_file(*current);
  if (!text) return std::string(kLogNotReadable);
  std::string excerpt = log_tail(*text, kReportTailLines);
  if (auto previous = read_utf8_file(current->parent_path() / kPrevLogFileName)) {
    if (auto panic = panic_excerpt(*previous, kReportPanicSearchLines)) {
      excerpt += '\n';
      excerpt += kPanicFollows;
      excerpt += '\n';
      excerpt += *panic;
    }
  }
  return redact_log_text(excerpt);
}

std::string redact_log_text(std::string_view text) {
  return redact_addresses(redact_bearer_tokens(redact_urls(text)));
}

} // namespace vorma::app
