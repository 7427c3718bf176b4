// One agent child from a prepared invocation to its end: the system prompt
// written to a private file, the child started in the workspace folder with
// its three streams piped inside a job of its own, its standard error
// collected aside, and the ways a run ends it (stop, bounded exit wait).
//
//   VORMA_ASSIGN_OR_RETURN(PreparedCommand prepared, prepare_agent_command(std::move(invocation)));
//   VORMA_ASSIGN_OR_RETURN(SpawnedChild child, spawn_agent_child(prepared, jobs));
//   ChildEnd end = finish_child(child, stop);   // after its output ended
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/agent_window/prompt/invocation.h"
#include "app/agent_window/turn/progress_sink.h"
#include "app/llm/cli_agent/agent.h"
#include "app/llm/cli_agent/status.h"
#include "app/llm/prompt_file.h"
#include "app/llm/streaming.h"
#include "platform/process/spawn.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"
#include "vorma-core/thread.h"

namespace vorma::app::mcp_bridge {
class AgentJobList;
}

namespace vorma::app::agent_window {

// The command after the prompt file placeholder was replaced; releasing it
// deletes the prompt's private folder.
struct PreparedCommand {
  std::vector<std::string> command; // program first
  llm::cli_agent::EnvPairs environment;
  std::filesystem::path folder;
  bool interactive = false;
  std::optional<std::string> system_prompt;
  std::optional<llm::PromptFile> prompt_file;
};

// Writes the system prompt (when the invocation has one) into a new
// "vorma-prompt-" folder inside `temp_base`. Fails with "The assistant
// couldn't start: {error}".
Result<PreparedCommand> prepare_agent_command(
    AgentInvocation invocation,
    const std::filesystem::path& temp_base = std::filesystem::temp_directory_path());

// Everything a child writes to standard error, read on a thread of its own.
class StderrCollector {
public:
  StderrCollector() = default;
  explicit StderrCollector(process::OwnedFd pipe);
  ~StderrCollector();
  StderrCollector(StderrCollector&&) noexcept;
  StderrCollector& operator=(StderrCollector&&) noexcept;
  // Waits for the pipe to close and gives what was read (also after a read
  // error); empty after the first call. Dropping the collector stops the read.
  std::string take();

private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  NamedThread thread_;
};

struct SpawnedChild {
  process::ChildInJob process;
  process::OwnedFd stdin_pipe;
  process::OwnedFd stdout_pipe;
  StderrCollector stderr_text;
  bool exit_collected = false;
  std::optional<int> wait_status; // once collected
  // The job's process group while registered with the bridge's agent jobs.
  std::shared_ptr<mcp_bridge::AgentJobList> jobs;
  ~SpawnedChild();
  SpawnedChild(process::ChildInJob child) : process(std::move(child)) {}
  SpawnedChild(SpawnedChild&&) noexcept = default;
};

// Starts the first element of the command with the rest as arguments, the
// environment pairs added, in the folder. Fails with "The assistant couldn't
// start: {error}". With `jobs`, the child's process group is listed there
// until the child is dropped.
Result<SpawnedChild> spawn_agent_child(const PreparedCommand& prepared,
                                       std::shared_ptr<mcp_bridge::AgentJobList> jobs = nullptr);

enum class ChildEndKind { Exited, StopRequested, DeadlinePassed, WaitFailed };

struct ChildEnd {
  ChildEndKind kind = ChildEndKind::Exited;
  std::optional<int> exit_code; // Exited normally with a code
  std::string error;            // WaitFailed: "The assistant couldn't finish: {error}"
};

// Ends the job (every process in it) and the child, and collects its exit.
Status stop_child(SpawnedChild& child);

// Waits for the child's exit at most `limit`, the stop watch first; every
// way but a normal exit goes through `stop_child`.
ChildEnd finish_child(SpawnedChild& child, const llm::CancelWatch& stop,
                      std::chrono::milliseconds limit = std::chrono::seconds(10));

// Timing marks ("init", "first_tool", "first_text", "first_thinking",
// "first_message") and the token-usage log line of one output line.
void observe_agent_line(const llm::cli_agent::CliAgent& agent, std::string_view line,
                        const std::vector<llm::cli_agent::StreamEvent>& pieces, ProgressSink& sink);

// The turn's cause for a sign-in state: none when signed in, timed out or unknown.
std::optional<BackendStatus> build_unready_cause(const llm::cli_agent::CliAgent& agent,
                                                 llm::CliSignInStatus status);
// The sentence of a cause ("Claude Code is not signed in." …).
std::string unready_text(const llm::cli_agent::CliAgent& agent, const BackendStatus& cause);

// {"id","text","restart"}: the payload of "agent:delta".
OrderedJson delta_payload(std::string_view turn_id, std::string_view text, bool restart);

} // namespace vorma::app::agent_window
