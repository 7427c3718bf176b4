/*
 * Passes a fit report from the ear's page to the assistant host, which queues it; null means
 * handed over, not yet acted on.
 */
#include "app/agent_window/commands_ear.h"

#include <fmt/core.h>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/internal/command_host.h"
#include "app/floating_window/ear_report.h"

namespace vorma::app::agent_window {

CommandResult agent_ear_fit_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(Json value, call.arg<Json>("report"));
  // Decoded before the host is looked up, so a malformed report gets its own error first.
  auto report = floating_window::decode_ear_report(value);
  if (!report)
    return fail("invalid args `report` for command `{}`: {}", call.command(),
                report.error().message);
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  host->queue_ear_report(call.app(), std::move(*report));
  return OrderedJson(nullptr);
}

} // namespace vorma::app::agent_window
