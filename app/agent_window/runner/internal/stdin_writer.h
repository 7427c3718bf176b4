// The thread of a run that feeds the agent child's standard input: the first
// message whole, then every reply line (permission answers) as it arrives on
// the run's reply channel, until every sender of the channel is gone; then it
// closes the pipe. The run joins it before it ends.
//
//   auto writer = StdinWriter::start(std::move(child.stdin_pipe), message, std::move(replies));
//   ...
//   if (auto failure = writer->join()) return TurnOutcome::failed(*failure);
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/process/spawn.h"
#include "vorma-core/channel.h"
#include "vorma-core/error.h"
#include "vorma-core/thread.h"

namespace vorma::app::agent_window::internal {

inline constexpr std::string_view kPromptNotRead =
    "The assistant stopped reading before it had the whole prompt: {}";
inline constexpr std::string_view kAnswerNotRead =
    "The assistant stopped listening before it had your answer: {}";

class StdinWriter {
public:
  // Without `replies` the pipe closes right after the message.
  static Result<StdinWriter> start(process::OwnedFd pipe, std::string message,
                                   std::optional<channel::Receiver<std::string>> replies);

  StdinWriter(StdinWriter&&) noexcept = default;
  StdinWriter& operator=(StdinWriter&&) noexcept = default;
  // Aborts and joins a writer that still runs.
  ~StdinWriter();

  bool running() const;
  // Makes the writer stop at its next look (a pipe that is full, a reply
  // channel that is quiet); an aborted writer counts as finished.
  void abort();
  // Waits for the writer to end: the user's sentence when a write failed.
  std::optional<std::string> join();

private:
  struct Shared {
    std::atomic<bool> abort{false};
    std::atomic<bool> done{false};
    std::optional<std::string> failure; // read after the join
  };
  StdinWriter() = default;

  std::shared_ptr<Shared> shared_;
  NamedThread thread_;
};

} // namespace vorma::app::agent_window::internal
