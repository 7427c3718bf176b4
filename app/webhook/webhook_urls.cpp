#include "app/webhook/webhook_urls.h"

#include <arpa/inet.h>

#include <algorithm>
#include <optional>

#include "app/http/http_client.h"
#include "vorma-core/ascii.h"

namespace vorma::app::webhook {

namespace {

// An address written as an IP number names no service, whatever the host
// tables say: a service's web hooks live under its own names.
bool is_ip_number(const std::string& host) {
  if (host.find(':') != std::string::npos) return true; // IPv6, brackets removed
  in_addr v4{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

// The parts of an https URL to a named host; none otherwise.
std::optional<http::UrlParts> https_named_host(std::string_view url) {
  auto parts = http::parse_url(url);
  if (!parts || parts->scheme != "https" || parts->host.empty() || is_ip_number(parts->host))
    return std::nullopt;
  return parts;
}

} // namespace

bool is_discord_webhook_url(std::string_view url, const std::vector<std::string>& hosts) {
  const auto parts = https_named_host(url);
  if (!parts || !parts->path.starts_with("/api/webhooks/")) return false;
  return std::any_of(hosts.begin(), hosts.end(), [&](const std::string& listed) {
    const std::string host = ascii_lower(listed);
    return parts->host == host || parts->host.ends_with("." + host);
  });
}

bool is_slack_webhook_url(std::string_view url, const std::vector<std::string>& hosts) {
  const auto parts = https_named_host(url);
  if (!parts || !(parts->path.starts_with("/services/") || parts->path.starts_with("/triggers/")))
    return false;
  return std::any_of(hosts.begin(), hosts.end(),
                     [&](const std::string& listed) { return parts->host == ascii_lower(listed); });
}

} // namespace vorma::app::webhook
