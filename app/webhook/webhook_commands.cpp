/*
 * Turns the arguments of a command call into a WebhookRequest, posts it once through post_webhook
 * and answers with the outcome as JSON.
 */
#include "app/webhook/webhook_commands.h"

#include "app/frame/blocking.h"
#include "app/webhook/sender.h"

namespace vorma::app::webhook {

CommandResult webhook_test_command(CommandContext& call) {
  WebhookRequest request;
  // Each of these returns from the command on a missing or mistyped argument, so nothing is sent
  // until all have been read.
  VORMA_ASSIGN_OR_RETURN(request.url, call.arg<std::string>("url"));
  VORMA_ASSIGN_OR_RETURN(request.method, call.arg<std::string>("method"));
  VORMA_ASSIGN_OR_RETURN(request.authorization, call.optional_arg<std::string>("authHeader"));
  VORMA_ASSIGN_OR_RETURN(request.headers, call.arg<std::vector<WebhookHeader>>("headers"));
  VORMA_ASSIGN_OR_RETURN(request.body, call.arg<std::string>("body"));
  VORMA_ASSIGN_OR_RETURN(request.content_type, call.arg<std::string>("contentType"));
  VORMA_ASSIGN_OR_RETURN(request.tls_verification, call.arg<bool>("tlsVerification"));

  // One attempt; the exchange waits on the network, so it runs on the
  // blocking pool and leaves the runtime's workers free.
  const DeliveryOptions& options = delivery_options(call.app());
  auto outcome =
      run_blocking<WebhookOutcome>(call.app(), [&request, &options]() -> Result<WebhookOutcome> {
        return post_webhook(request, 1, options);
      });
  // A failure to run the task is also answered as an outcome, with 0 attempts, so the caller
  // handles one form.
  if (!outcome) return outcome_to_json({false, std::nullopt, 0, outcome.error().message});
  return outcome_to_json(*outcome);
}

} // namespace vorma::app::webhook
