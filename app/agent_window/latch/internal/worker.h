// The "agent-latch" worker's body: the loop over the listener's messages,
// the request being collected, and the close of the latch.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "app/agent_window/latch/ears.h"
#include "app/agent_window/latch/internal/record.h"
#include "app/agent_window/latch/run.h"
#include "vorma-core/channel.h"

namespace vorma::app::agent_window::internal {

struct LatchWorker {
  AppHandle& app;
  channel::Receiver<LatchMessage> heard;
  std::uint32_t seconds = 0; // what the first "agent:latch" shows
  bool taking = false;
  std::shared_ptr<AgentEars> ears;
  std::shared_ptr<LatchRecord> record;
  std::chrono::steady_clock::time_point started_at; // the span's start
  // Filled in: the host's speech check, the wait and the close hook.
  LatchParts parts;
};

// Runs until the span runs out, the user stops it, the assistant is switched
// off or the listener ends; then closes the latch.
void run_latch_worker(LatchWorker& worker);

} // namespace vorma::app::agent_window::internal
