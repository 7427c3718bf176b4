#include "app/webhook/sender.h"

namespace vorma::app::webhook {

const DeliveryOptions& delivery_options(AppHandle& app) {
  return *app.managed_or_make<DeliveryOptions>();
}

WebhookOutcome post_webhook(const WebhookRequest&, std::uint32_t, const DeliveryOptions&) {
  WebhookOutcome outcome;
  outcome.error = "not built yet";
  return outcome;
}

} // namespace vorma::app::webhook
