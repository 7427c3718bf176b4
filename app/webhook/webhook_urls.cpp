#include "app/webhook/webhook_urls.h"

namespace vorma::app::webhook {

bool is_discord_webhook_url(std::string_view, const std::vector<std::string>&) { return false; }
bool is_slack_webhook_url(std::string_view, const std::vector<std::string>&) { return false; }

} // namespace vorma::app::webhook
