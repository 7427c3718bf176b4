// Placeholder until the stop handler lands.
#include "app/engine/persistence/stop.h"

namespace vorma::app::engine {
bool handle_session_stopped(AppHandle&, std::optional<std::uint64_t>, StopReason) { return false; }
void stop_live_capture(AppHandle&) {}
std::optional<std::string> stop_cause_value(StopReason reason) {
  if (reason == StopReason::User) return "user";
  if (reason == StopReason::CallEnded) return "callEnded";
  return std::nullopt;
}
} // namespace vorma::app::engine
