#include "app/mcp_bridge/host/accept_retry.h"

#include "app/mcp_bridge/host/connection.h"
#include "vorma-core/log.h"

namespace vorma::app::mcp_bridge {

AcceptRetry::Next AcceptRetry::failed(std::string_view error) {
  ++failures_;
  if (failures_ >= kMaxFailures) {
    log::warn(kListenerTarget, "[mcp-bridge] accept failing repeatedly, listener stopping: {}",
              error);
    return Next::Stop;
  }
  log::warn(kListenerTarget, "[mcp-bridge] accept failed (attempt {}): {}", failures_, error);
  return Next::PauseAndRetry;
}

} // namespace vorma::app::mcp_bridge
