/*
 * Maps a join link to a provider id, and that id to a display label. Detection cuts the link down
 * step by step, from scheme to authority to bare host and path, then tries the host table in
 * order. The tables are linked only by the id texts, so a new provider needs an entry in each.
 */
#include "app/calendar/meeting_url.h"

#include <array>
#include <string>
#include <utility>

#include "app/text/unicode.h"

namespace vorma::app::calendar {
namespace {

constexpr std::array<std::string_view, 7> kProviders = {"meet",  "zoom",  "teams", "whereby",
                                                        "jitsi", "webex", "slack"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kLabels = {{
    {"meet", "Google Meet"},
    {"zoom", "Zoom"},
    {"teams", "Teams"},
    {"whereby", "Whereby"},
    {"jitsi", "Jitsi"},
    {"webex", "Webex"},
    {"slack", "Slack"},
}};

struct HostRule {
  std::string_view host;
  std::string_view provider;
  bool huddle_path = false; // Slack: only huddle links join a call
};

// Tested in order; the first match wins.
constexpr std::array<HostRule, 8> kHosts = {{
    {"meet.google.com", "meet"},
    {"zoom.us", "zoom"},
    {"teams.microsoft.com", "teams"},
    {"teams.live.com", "teams"},
    {"whereby.com", "whereby"},
    {"meet.jit.si", "jitsi"},
    {"webex.com", "webex"},
    {"app.slack.com", "slack", true},
}};

constexpr std::string_view kHuddle = "/huddle/";

// The character before the suffix must be a dot: "us02web.zoom.us" has one at index 15 - 7 - 1 =
// 7, while "notzoom.us" has 't' at index 2. The size test comes first so that the subtraction
// cannot wrap.
bool host_matches(std::string_view host, std::string_view rule) {
  if (host == rule) return true;
  return host.size() > rule.size() && host.ends_with(rule) &&
         host[host.size() - rule.size() - 1] == '.';
}

} // namespace

std::span<const std::string_view> conferencing_provider_ids() { return kProviders; }

bool is_conferencing_provider(std::string_view id) {
  for (auto provider : kProviders)
    if (provider == id) return true;
  return false;
}

std::optional<std::string_view> detect_meeting_url(std::string_view link) {
  std::string_view rest = text::unicode_trim(link);
  if (rest.starts_with("https://"))
    rest.remove_prefix(8);
  else if (rest.starts_with("http://"))
    rest.remove_prefix(7);
  else
    return std::nullopt;

  // Without a delimiter the search gives npos; clamping it keeps the later substr for the path
  // from throwing.
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  const std::string_view raw_host = authority.substr(0, authority.find(':'));
  if (raw_host.empty()) return std::nullopt;

  std::string_view path = rest.substr(authority_end);
  path = path.substr(0, path.find_first_of("?#"));

  // Only the host is lowered, so the rule hosts must be lower case and the huddle path is matched
  // exactly.
  const std::string host = text::unicode_lower(raw_host);
  for (const auto& rule : kHosts) {
    if (!host_matches(host, rule.host)) continue;
    if (rule.huddle_path && !(path.starts_with(kHuddle) && path.size() > kHuddle.size())) continue;
    // Views a literal in the table, so the result outlives the link.
    return rule.provider;
  }
  return std::nullopt;
}

std::optional<std::string> conferencing_provider_label(const std::optional<std::string>& link,
                                                       std::optional<std::string> fallback) {
  if (!link) return fallback;
  const auto provider = detect_meeting_url(*link);
  if (!provider) return fallback;
  for (const auto& [id, label] : kLabels)
    if (id == *provider) return std::string(label);
  return fallback;
}

} // namespace vorma::app::calendar
