// One assistant turn's run of the command-line agent, start to end: the
// program found, the MCP set-up and system prompt written, the child started
// (or the warm child adopted) under a run permit, the prompt written to its
// standard input, its JSON lines read one by one (permission asks answered
// from the grants or put to the user, the answer streamed to the bubble and
// the spoken part to the voice), and the way it ended turned into one outcome.
// A run blocks the thread it runs on; the host runs it on the blocking pool.
//
//   TurnAnswer answer = stream_answer(std::move(inputs), /*may_decline=*/false);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/agent_window/answer/streamed_answer.h"
#include "app/agent_window/consent/consent_state.h"
#include "app/agent_window/exec/codex_probe.h"
#include "app/agent_window/exec/slots.h"
#include "app/agent_window/prompt/invocation.h"
#include "app/agent_window/prompt/mcp_config.h"
#include "app/agent_window/runner/outcome.h"
#include "app/agent_window/turn/progress_sink.h"
#include "app/cli_path/find_cli_tool.h"
#include "app/llm/cli_agent/status.h"

namespace vorma::app::mcp_bridge {
class AgentJobList;
}

namespace vorma::app::agent_window {

// What the host shares with every run (one per host).
struct HostRunState {
  ConsentState consent;
  RunPermits permits{1};
  WarmSlot warm;
  RunSlot run;
  CodexProbe codex_probe;
  // The bridge host holds a peer inside these groups to the library surface.
  std::shared_ptr<mcp_bridge::AgentJobList> jobs;
};

// Shows the front waiting ask (or that none waits) in the bubble.
using ConsentNotifier = std::function<void(const std::optional<ConsentRequest>&)>;

// Where a run finds what lies outside it (tests give their own).
struct RunEnvironment {
  // None: a finder of the run's own.
  std::shared_ptr<CliToolFinder> tools;
  McpSources mcp;
  // The search path the child's PATH is built from; none: `registry_path()`.
  std::function<std::optional<std::string>()> path_value;
  // The back end's sign-in state, asked only after a failure; none: its own check.
  std::function<llm::CliSignInStatus(std::string_view command)> sign_in;
  std::filesystem::path temp_base = std::filesystem::temp_directory_path();
  // How long an ended output may wait for the child's exit.
  std::chrono::milliseconds exit_limit = std::chrono::seconds(10);
  // How long a run waits for a free run permit (none: Busy).
  std::chrono::milliseconds permit_wait = std::chrono::seconds(3);
  // How long a run waits for a warm child being started ahead of it.
  std::chrono::milliseconds warm_wait = std::chrono::seconds(12);
};

struct RunInputs {
  settings::AgentProfile profile;
  std::string prompt; // the user prompt
  TurnKind kind = TurnKind::Asked;
  // 2: no MCP configuration at all (and no grants).
  std::uint8_t library_mode = 0;
  // Non-zero: no grants; every command and tool waits for the user.
  AccessLevel access = AccessLevel::Normal;
  bool speak = false;
  std::string turn_id;
  std::shared_ptr<HostRunState> host;
  ProgressSink* sink = nullptr;
  // None: the run has no consent handling.
  ConsentNotifier consent;
  // Emits "agent:delta" with `delta_payload` to the bubble.
  std::function<void(const OrderedJson&)> emit_delta;
  RunEnvironment environment;
};

// Runs the agent for one turn, feeding `answer` as the text streams.
TurnOutcome run_agent_turn(RunInputs& inputs, StreamedAnswer& answer);

// The streamed-answer step: a fresh `StreamedAnswer` (speak from the inputs),
// the run, and the composed parts.
TurnAnswer stream_answer(RunInputs inputs, bool may_decline);

} // namespace vorma::app::agent_window
