// A web-hook action's two secrets in the credential store (its Authorization
// value and its custom headers, one entry each, keyed by the action's id), the
// reads a delivery makes, and the settings screen's commands over them.
//
//   auto headers = read_webhook_headers(secrets.credentials(), action.id);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"
#include "app/settings/settings.h"
#include "app/webhook/webhook_request.h"
#include "vorma-core/error.h"

namespace vorma::credentials {
class CredentialStore;
}

namespace vorma::app::settings {

// Nothing when none is stored or the read failed (logged as a warning).
std::optional<std::string> read_webhook_auth(credentials::CredentialStore& store,
                                             std::string_view action_id);
// Empty when none is stored. Errors: "Credential read error: {}", "Webhook
// headers parse error: {}".
Result<std::vector<webhook::WebhookHeader>>
read_webhook_headers(credentials::CredentialStore& store, std::string_view action_id);

struct WebhookCredentials {
  std::optional<std::string> authorization;
  Result<std::vector<webhook::WebhookHeader>> headers;
};
// Both reads as one job on the blocking pool; the error is the job's own.
Result<WebhookCredentials>
read_webhook_credentials(AppHandle& app, std::shared_ptr<credentials::CredentialStore> store,
                         std::string_view action_id);

// "that action no longer exists" unless `action_id` is among the actions.
Status action_exists(const Settings& settings, std::string_view action_id);

CommandResult settings_get_webhook_auth_command(CommandContext& call);
CommandResult settings_has_webhook_auth_command(CommandContext& call);
CommandResult settings_set_webhook_auth_command(CommandContext& call);
CommandResult settings_get_webhook_headers_command(CommandContext& call);
CommandResult settings_set_webhook_headers_command(CommandContext& call);

} // namespace vorma::app::settings
