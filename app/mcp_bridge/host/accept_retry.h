// How the bridge listener answers failed accepts: a run of failures is
// logged attempt by attempt and retried after a fixed pause; the fifth
// failure in a row stops the listener. One accepted client starts the count
// afresh.
//
//   if (retry.failed(ec.message()) == AcceptRetry::Next::Stop) return close();
//   retry.accepted();
#pragma once

#include <string_view>

namespace vorma::app::mcp_bridge {

class AcceptRetry {
public:
  enum class Next { PauseAndRetry, Stop };

  static constexpr unsigned kMaxFailures = 5;

  // Counts one failure and logs "[mcp-bridge] accept failed (attempt N): …",
  // or, at the fifth in a row, "[mcp-bridge] accept failing repeatedly,
  // listener stopping: …".
  Next failed(std::string_view error);
  void accepted() { failures_ = 0; }

private:
  unsigned failures_ = 0;
};

} // namespace vorma::app::mcp_bridge
