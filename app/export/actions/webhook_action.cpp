#include "app/export/actions/webhook_action.h"

#include <string>
#include <utility>
#include <variant>

#include "app/export/webhook_payload.h"
#include "app/export/webhook_url.h"
#include "app/frame/state.h"
#include "app/settings/keychain_webhook.h"
#include "app/settings/secret_store.h"
#include "app/settings/store.h"
#include "app/webhook/sender.h"
#include "vorma-core/log.h"

namespace vorma::app::exports {
namespace {

constexpr std::string_view kTarget = "vorma_app::export::lifecycle";
constexpr std::uint32_t kAttemptLimit = 3;
constexpr std::string_view kJoinErrorPrefix = "Task join error: ";

std::unexpected<ActionFailure> failure(std::string message, std::uint32_t attempts = 0) {
  return std::unexpected(ActionFailure{std::move(message), attempts});
}

// A JSON payload reads the optional parts its sections show; it never needs
// formatted transcripts or e-mail addresses.
TemplateNeeds needs_of(const ResolvedAction& action) {
  if (const auto* tmpl = std::get_if<settings::DocumentTemplate>(&action.payload))
    return template_needs(tmpl->body);
  const auto& sections = std::get<settings::JsonPayload>(action.payload).sections;
  TemplateNeeds needs;
  needs.summary = sections.summary;
  needs.action_points = sections.action_points;
  needs.chapters = sections.chapters;
  needs.tags = sections.tags;
  return needs;
}

struct Body {
  std::string text;
  std::string content_type;
};

Body build_body(const ResolvedAction& action, const DocumentSource& source) {
  if (const auto* json = std::get_if<settings::JsonPayload>(&action.payload))
    return {build_webhook_payload(source, json->sections, json->date_format), "application/json"};
  const auto& tmpl = std::get<settings::DocumentTemplate>(action.payload);
  return {template_values(tmpl.body, source), "text/markdown"};
}

// The blocking pool's own text, without the generic prefix the sentence replaces.
std::string join_error_cause(std::string message) {
  if (message.starts_with(kJoinErrorPrefix)) message.erase(0, kJoinErrorPrefix.size());
  return message;
}

} // namespace

ActionResult run_webhook_action(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                                std::string_view meeting_id, const ResolvedAction& action) {
  const auto* destination = std::get_if<settings::WebhookDestination>(&action.destination);
  if (destination == nullptr || !destination->url) return failure("no webhook URL configured");

  Result<LoadedSource> loaded =
      load_document_source(app, meeting_id, needs_of(action), FileNaming::none(), std::move(pool));
  if (!loaded) return failure(loaded.error().message);
  const auto* source = std::get_if<DocumentSource>(&*loaded);
  if (source == nullptr) return failure("Meeting not found: " + std::string(meeting_id));

  Body body = build_body(action, *source);
  const std::string url = expand_webhook_url(*destination->url, *source);

  const std::shared_ptr<AppState> state = app.state();
  if (!state || !state->secrets) return failure("Credential store unavailable");
  // Until the older credentials have moved to this action's entries, a post
  // would go out without them.
  if (state->settings && state->settings->actions_frozen())
    return failure("Saved webhook credentials aren't available on this launch; vorma will retry "
                   "moving them next time you open it");

  Result<settings::WebhookCredentials> credentials =
      settings::read_webhook_credentials(app, state->secrets->shared_credentials(), action.id);
  if (!credentials)
    return failure("Credential store task join error: " +
                   join_error_cause(credentials.error().message));
  if (!credentials->headers)
    return failure("Couldn't read custom headers: " + credentials->headers.error().message);

  webhook::WebhookRequest request;
  request.url = url;
  request.method = destination->method == settings::WebhookMethod::Post ? "POST" : "PUT";
  request.headers = std::move(*credentials->headers);
  request.body = std::move(body.text);
  request.content_type = std::move(body.content_type);
  request.authorization = std::move(credentials->authorization);
  request.tls_verification = destination->tls_verification;

  const webhook::WebhookOutcome outcome =
      webhook::post_webhook(request, kAttemptLimit, webhook::delivery_options(app));
  if (!outcome.success) return failure(outcome.error.value_or("unknown error"), outcome.attempts);
  log::info(kTarget, "[action] Sent meeting {} to webhook ({} attempt(s))", meeting_id,
            outcome.attempts);
  return {};
}

} // namespace vorma::app::exports
