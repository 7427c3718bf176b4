// The streaming routine's path for a profile served by a command-line agent:
// one child per call, started in a private folder with the prompt on its
// standard input, whose output lines the agent's table turns into the
// streamed reply. Also the readers of a child's output pipes, which the
// assistant's runs use as well.
//
//   Result<ChatReply> reply = stream_agent_chat(claude_cli::claude_code_agent(), request, sink);
//
//   auto reader = child_output_reader(std::move(child.stdout_fd));
//   for (auto read = reader.next_line(&cancel); read.kind == OutputRead::Kind::Line; ...)
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/llm/cli_agent/agent.h"
#include "app/llm/streaming.h"
#include "platform/process/spawn.h"
#include "vorma-core/error.h"

namespace vorma::app::llm::cli_agent {

// The log target of the agent path.
inline constexpr std::string_view kCliStreamLogTarget = "vorma_app::llm::cli_agent::stream";

struct OutputRead {
  enum class Kind {
    Line,      // `text` is the line
    End,       // the stream ended
    Cancelled, // the cancel watch turned true while waiting
    Failed,    // `text` is the error
  };
  Kind kind = Kind::End;
  std::string text;
};

// A buffered reader over one of a child's output pipes.
class ChildOutputReader {
public:
  explicit ChildOutputReader(process::OwnedFd pipe) : pipe_(std::move(pipe)) {}

  // The next line without its line feed and a carriage return before it; a
  // last line without a line feed counts as a line. While it waits for input
  // it looks at `cancel` (when given) first, and gives up when it is true.
  OutputRead next_line(const CancelWatch* cancel = nullptr);
  // Everything left until the stream ends.
  Result<std::string> read_to_end();

private:
  // Waits for input and appends what one read gives; false at the end.
  Result<bool> fill(const CancelWatch* cancel, bool& cancelled);

  process::OwnedFd pipe_;
  std::array<char, 8192> buffer_{};
  std::string pending_;
  std::size_t scanned_ = 0; // bytes of `pending_` known to hold no line feed
  bool ended_ = false;
};

ChildOutputReader child_output_reader(process::OwnedFd pipe);

// All the pipe gives until it ends, as UTF-8 text; empty when reading fails
// or the bytes are no UTF-8.
std::string read_stderr_text(process::OwnedFd pipe);

// How a finished run ends: the agent's own error wins; then the collected
// text (marked truncated when the agent exited other than cleanly); else why
// there was nothing. `exit_code` is none when the child ended by a signal.
Result<ChatReply> cli_outcome(std::string_view label, const std::optional<std::string>& error_text,
                              std::string collected, std::string_view stderr_text,
                              std::optional<int> exit_code);

// Runs the request's prompt through `agent` as a plain completion and
// records the call in the activity log, whatever its outcome. Needs
// `request.cli_tools` to locate the program. A cancel ends the child and
// everything it started; no private folder is left behind.
Result<ChatReply> stream_agent_chat(const CliAgent& agent, const ChatRequest& request,
                                    TokenSink& sink);

} // namespace vorma::app::llm::cli_agent
