/*
 * Builds the two messages the latch sends to the bubble and passes them to the host's sender. The
 * state message swallows its failure into the log, while the error message leaves that to its
 * caller.
 */
#include "app/agent_window/latch/events.h"

#include "app/agent_window/host/events.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {
constexpr std::string_view kRunTarget = "agent_window::latch::run";
} // namespace

void emit_agent_latch(AppHandle& app, std::optional<LatchShown> shown) {
  // Stays a JSON null when nothing is shown, which tells the bubble that the latch closed.
  OrderedJson payload = nullptr;
  if (shown) {
    payload = OrderedJson::object();
    payload["seconds"] = shown->seconds;
    payload["taking"] = shown->taking;
  }
  if (auto sent = try_emit_to_bubble(app, "agent:latch", payload); !sent)
    log::error(kRunTarget, "Failed to emit agent latch state: {}", sent.error().message);
}

Status emit_agent_error(AppHandle& app, std::string message) {
  return try_emit_to_bubble(app, "agent:error", OrderedJson(std::move(message)));
}

} // namespace vorma::app::agent_window
