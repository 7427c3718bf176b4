// The address checks that tell a Discord or a Slack web-hook address from any
// other: https only, the service's own hosts (never an IP number), its paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::webhook {

// A host of `hosts` or a subdomain of one, path "/api/webhooks/...".
bool is_discord_webhook_url(std::string_view url, const std::vector<std::string>& hosts);
// Exactly a host of `hosts`, path "/services/..." or "/triggers/...".
bool is_slack_webhook_url(std::string_view url, const std::vector<std::string>& hosts);

} // namespace vorma::app::webhook
