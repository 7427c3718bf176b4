/*
 * Keeps a web-hook action's authorization value and custom headers in the credential store and
 * answers the settings commands that read and write them. The set commands check their arguments,
 * then that the action still exists, and only then reach store_or_delete, where an empty value
 * means removal. The two reads treat failure differently: a failed authorization read is logged
 * and looks like no value, while a failed headers read is returned as an error.
 * read_webhook_credentials joins both reads in one blocking job.
 */
#include "app/settings/keychain_webhook.h"

#include <algorithm>

#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/settings/secret_store.h"
#include "app/settings/store.h"
#include "platform/credentials/credentials.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::settings {

namespace {

constexpr std::string_view kLog = "vorma_app::settings::keychain_webhook";

// The credential store's limit for one secret, in UTF-16 code units.
constexpr std::size_t kMaxHeaderUnits = 1280;

// The figure follows from the limit: 1280 units of two bytes are 2560 bytes.
constexpr std::string_view kHeadersTooLarge =
    "Custom headers are too large to store securely (about 2.5 KB total). Remove or shorten "
    "some headers.";

// Only the main window's pages show a stored secret.
Status require_main_window(const CommandContext& call) {
  if (call.window_label() != "main") return fail("{} answers only the main window", call.command());
  return {};
}

// Returns a shared pointer, so the store stays alive for the whole command even if the state's own
// pointer is replaced.
Result<std::shared_ptr<SecretStore>> secret_store(const CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->secrets) return fail("credential store not available");
  return state->secrets;
}

// Run before a write or a delete, so that no entry is stored under the id of an action that is
// gone.
Status require_action(const CommandContext& call, std::string_view action_id) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->settings) return fail("settings store not available");
  return action_exists(*state->settings->snapshot(), action_id);
}

// UTF-16 code units of well-formed UTF-8: one per character, two for a
// character outside the Basic Multilingual Plane (a four-byte sequence).
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  // The byte must be unsigned for the comparison with 0xF0 to work. Continuation bytes are skipped
  // and the lead byte carries the count: C3 A9 gives 1, F0 9F 98 80 gives 2.
  for (unsigned char byte : text) {
    if ((byte & 0xC0) == 0x80) continue;
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// An empty value is a request to delete, so an empty string is not stored through here. The
// store's own message is kept behind a prefix that tells a failed delete from a failed write.
Status store_or_delete(credentials::CredentialStore& store, const std::string& account,
                       std::string_view value) {
  if (value.empty()) {
    if (auto removed = store.remove(kSecretService, account); !removed)
      return fail("Credential delete error: {}", removed.error().message);
    return {};
  }
  if (auto stored = store.set(kSecretService, account, value); !stored)
    return fail("Credential write error: {}", stored.error().message);
  return {};
}

} // namespace

std::optional<std::string> read_webhook_auth(credentials::CredentialStore& store,
                                             std::string_view action_id) {
  auto value = store.get(kSecretService, webhook_auth_account(action_id));
  if (!value) {
    // Logs the action id and the store's message, but not the secret.
    log::warn(kLog, "Webhook auth read failed for action {}: {}", action_id, value.error().message);
    return std::nullopt;
  }
  // The read succeeded, yet the inner optional may still be empty when there is no entry.
  return std::move(*value);
}

Result<std::vector<webhook::WebhookHeader>>
read_webhook_headers(credentials::CredentialStore& store, std::string_view action_id) {
  auto stored = store.get(kSecretService, webhook_headers_account(action_id));
  // Two levels to tell apart: the outer result says whether the read worked, the inner optional
  // whether an entry exists.
  if (!stored) return fail("Credential read error: {}", stored.error().message);
  if (!*stored) return std::vector<webhook::WebhookHeader>();
  Json parsed;
  // The parser reports bad text by throwing; it is turned into a Result here so that callers have
  // one way to see errors.
  try {
    parsed = Json::parse(**stored);
  } catch (const Json::exception& e) {
    return fail("Webhook headers parse error: {}", e.what());
  }
  // Text can be valid JSON and still not be a header list; both cases share one error prefix.
  auto headers = webhook::headers_from_json(parsed);
  if (!headers) return fail("Webhook headers parse error: {}", headers.error().message);
  return std::move(*headers);
}

Result<WebhookCredentials>
read_webhook_credentials(AppHandle& app, std::shared_ptr<credentials::CredentialStore> store,
                         std::string_view action_id) {
  // Checked before the job is queued, because the job dereferences the pointer.
  if (!store) return fail("credential store not available");
  // The job owns its store pointer and its own copy of the id. The headers keep their own Result
  // inside the value, so a failed headers read does not discard the authorization.
  return run_blocking<WebhookCredentials>(
      app, [store = std::move(store), id = std::string(action_id)]() -> Result<WebhookCredentials> {
        auto authorization = read_webhook_auth(*store, id);
        return WebhookCredentials{std::move(authorization), read_webhook_headers(*store, id)};
      });
}

Status action_exists(const Settings& settings, std::string_view action_id) {
  const auto& actions = settings.post_meeting_actions;
  const bool found = std::any_of(actions.begin(), actions.end(),
                                 [&](const PostMeetingAction& a) { return a.id == action_id; });
  if (!found) return fail("that action no longer exists");
  return {};
}

CommandResult settings_get_webhook_auth_command(CommandContext& call) {
  VORMA_TRY(require_main_window(call));
  VORMA_ASSIGN_OR_RETURN(auto action_id, call.arg<std::string>("actionId"));
  VORMA_ASSIGN_OR_RETURN(auto secrets, secret_store(call));
  if (auto value = read_webhook_auth(secrets->credentials(), action_id))
    return OrderedJson(std::move(*value));
  // Null stands for no entry and for a failed read alike.
  return OrderedJson(nullptr);
}

// Open to every window, since it gives away a yes or no and not the value. A failed read answers
// false.
CommandResult settings_has_webhook_auth_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto action_id, call.arg<std::string>("actionId"));
  VORMA_ASSIGN_OR_RETURN(auto secrets, secret_store(call));
  return OrderedJson(read_webhook_auth(secrets->credentials(), action_id).has_value());
}

CommandResult settings_set_webhook_auth_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto action_id, call.arg<std::string>("actionId"));
  VORMA_ASSIGN_OR_RETURN(auto value, call.arg<std::string>("value"));
  VORMA_TRY(require_action(call, action_id));
  VORMA_ASSIGN_OR_RETURN(auto secrets, secret_store(call));
  VORMA_TRY(store_or_delete(secrets->credentials(), webhook_auth_account(action_id), value));
  return OrderedJson(nullptr);
}

CommandResult settings_get_webhook_headers_command(CommandContext& call) {
  VORMA_TRY(require_main_window(call));
  VORMA_ASSIGN_OR_RETURN(auto action_id, call.arg<std::string>("actionId"));
  VORMA_ASSIGN_OR_RETURN(auto secrets, secret_store(call));
  VORMA_ASSIGN_OR_RETURN(auto headers, read_webhook_headers(secrets->credentials(), action_id));
  return webhook::headers_to_json(headers);
}

CommandResult settings_set_webhook_headers_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto action_id, call.arg<std::string>("actionId"));
  VORMA_ASSIGN_OR_RETURN(auto argument, call.arg<Json>("headers"));
  // Checked before the action, so malformed headers give the argument error even when the action
  // is gone.
  auto headers = webhook::headers_from_json(argument);
  if (!headers)
    return fail("invalid args `headers` for command `{}`: {}", call.command(),
                headers.error().message);
  VORMA_TRY(require_action(call, action_id));
  VORMA_ASSIGN_OR_RETURN(auto secrets, secret_store(call));
  const std::string account = webhook_headers_account(action_id);
  // An empty list removes the entry instead of storing "[]".
  if (headers->empty()) {
    VORMA_TRY(store_or_delete(secrets->credentials(), account, {}));
    return OrderedJson(nullptr);
  }
  std::string text;
  // dump throws on a string that is not valid UTF-8, so the text that reaches utf16_units is well
  // formed.
  try {
    text = webhook::headers_to_json(*headers).dump();
  } catch (const Json::exception& e) {
    return fail("Webhook headers serialize error: {}", e.what());
  }
  // Measures the whole JSON text, names and punctuation included. Exactly 1280 units pass, and a
  // refusal comes before the write, so the earlier entry stays.
  if (utf16_units(text) > kMaxHeaderUnits) return fail(std::string(kHeadersTooLarge));
  VORMA_TRY(store_or_delete(secrets->credentials(), account, text));
  return OrderedJson(nullptr);
}

} // namespace vorma::app::settings
