// The one sender of web-hook, Slack and Discord posts: tries up to a limit,
// waits 2 s, then 4 s between attempts, honours rate-limit answers, gives up
// at once on a client error, and follows redirects itself.
//
//   auto outcome = post_webhook(request, 3, delivery_options(app));
//   if (!outcome.success) return ActionFailure{outcome.error.value_or("unknown error"),
//   outcome.attempts};
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/frame/app_handle.h"
#include "app/webhook/webhook_request.h"
#include "vorma-core/clock.h"

namespace vorma::app::webhook {

// How deliveries wait and whom they trust. The program uses the defaults;
// tests register their own on the application handle, so that nothing really
// sleeps and posts reach local TLS servers.
struct DeliveryOptions {
  Sleeper* sleeper = &real_sleeper();
  // A certificate-authority bundle trusted in place of the system's.
  std::optional<std::string> ca_file;
  // Web-hook hosts of Slack (exact) and Discord (or a subdomain of one).
  std::vector<std::string> slack_hosts{"hooks.slack.com"};
  std::vector<std::string> discord_hosts{"discord.com", "discordapp.com"};
};

// The options registered on `app`, else the defaults.
const DeliveryOptions& delivery_options(AppHandle& app);

// Blocks the calling task while it waits between attempts; never fails
// otherwise: every problem is in the outcome. A request with credentials (an
// Authorization value or custom headers) to a plain http address of a host
// other than loopback is refused unsent, after no attempt.
WebhookOutcome post_webhook(const WebhookRequest& request, std::uint32_t attempt_limit,
                            const DeliveryOptions& options);

} // namespace vorma::app::webhook
