#include "app/settings/keychain_webhook.h"

namespace vorma::app::settings {

std::optional<std::string> read_webhook_auth(credentials::CredentialStore&, std::string_view) {
  return std::nullopt;
}
Result<std::vector<webhook::WebhookHeader>> read_webhook_headers(credentials::CredentialStore&,
                                                                 std::string_view) {
  return fail("not built yet");
}
Result<WebhookCredentials> read_webhook_credentials(AppHandle&,
                                                    std::shared_ptr<credentials::CredentialStore>,
                                                    std::string_view) {
  return fail("not built yet");
}
Status action_exists(const Settings&, std::string_view) { return fail("not built yet"); }
CommandResult settings_get_webhook_auth_command(CommandContext&) { return fail("not built yet"); }
CommandResult settings_has_webhook_auth_command(CommandContext&) { return fail("not built yet"); }
CommandResult settings_set_webhook_auth_command(CommandContext&) { return fail("not built yet"); }
CommandResult settings_get_webhook_headers_command(CommandContext&) {
  return fail("not built yet");
}
CommandResult settings_set_webhook_headers_command(CommandContext&) {
  return fail("not built yet");
}

} // namespace vorma::app::settings
