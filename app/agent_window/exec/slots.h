// What the host shares with its runs around the agent child: the run permits
// (one child per run, a bounded wait), the running turn's stop and job (so a
// stop or quit reaches the child), and the warm child started ahead of a turn.
//
//   auto permit = permits.acquire_for(std::chrono::seconds(3));   // none: Busy
//   run_slot.set_stop(stop_source);
//   run_slot.set_job([&child] { child.process.job().end(); });
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent_window/exec/child.h"
#include "app/llm/streaming.h"

namespace vorma::app::agent_window {

// A counting semaphore whose permits go back when released.
class RunPermits {
public:
  explicit RunPermits(std::size_t count = 1) : free_(count) {}

  class Permit {
  public:
    Permit() = default;
    explicit Permit(RunPermits* owner) : owner_(owner) {}
    ~Permit();
    Permit(Permit&& other) noexcept;
    Permit& operator=(Permit&& other) noexcept;
    explicit operator bool() const { return owner_ != nullptr; }

  private:
    RunPermits* owner_ = nullptr;
  };

  // A permit, or none when none came free within `wait`.
  std::optional<Permit> acquire_for(std::chrono::milliseconds wait);

private:
  void release();

  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t free_;
};

// The running turn's stop signal and the means to end its child's job.
class RunSlot {
public:
  // Replaces the previous sender.
  void set_stop(std::shared_ptr<llm::CancelSource> stop);
  // Only while a stop sender is set; otherwise dropped at once.
  void set_job(std::function<void()> end_job);
  void clear();
  // Fires the stop and ends the job when one is held (the host's stop and quit).
  void stop_and_end_job();

private:
  std::mutex mutex_;
  std::shared_ptr<llm::CancelSource> stop_;
  std::function<void()> end_job_;
};

// The warm child's command as compared for a take-over: what it runs, where,
// with which environment, and what its system prompt file says (the file's
// path is per run; its content is not).
struct ChildCommand {
  std::string program;
  std::filesystem::path folder;
  llm::cli_agent::EnvPairs environment;
  std::vector<std::string> args;
  std::optional<std::string> system_prompt;
  bool operator==(const ChildCommand&) const = default;
};

// Equal except for the argument after "--system-prompt-file" (and, when
// `mcp_may_differ`, the one after "--mcp-config"); the system prompts must
// be equal, or both absent.
bool same_child_command(const ChildCommand& a, const ChildCommand& b, bool mcp_may_differ = false);

// The command a prepared child runs with: program, folder, environment,
// arguments and system prompt.
ChildCommand child_command_of(const PreparedCommand& prepared);
// The same before the prompt file was written (its path still a placeholder).
ChildCommand child_command_of(const AgentInvocation& invocation);

struct WarmChild {
  ChildCommand command;
  std::unique_ptr<SpawnedChild> child;
  std::uint64_t generation = 0;
  // What the warm-up prepared for it: the prompt file and the MCP set-up
  // live as long as the child that reads them.
  std::optional<PreparedCommand> prepared;
  std::optional<McpRunConfig> mcp;
};

// Empty, spawning (a generation) or ready (a warm child), shared by the
// press, the warm-up and the runs. Two counters keep a late warm-up from
// touching a slot that moved on: the request count (raised by every press
// and every drop; a warm-up requested under an older count was superseded)
// and the generation (raised by every warm-up that really starts). The
// request lock is taken before the state lock; children are ended outside
// both.
class WarmSlot {
public:
  enum class State { Empty, Spawning, Ready };
  State state() const;
  // Raises the generation, marks the slot spawning with it and returns it.
  std::uint64_t begin_warm_up();
  // The claim of a warm-up requested at request count `request`, for a child
  // that would run `command` with the MCP servers `mcp_json`: none when
  // another warm-up is spawning, when the ready child already is that child,
  // or when a newer request came since ("agent: a newer warm-up superseded
  // this one"); else the warm-up's generation (`begin_warm_up`, which ends a
  // ready child of another command).
  std::optional<std::uint64_t> claim_warm_up(std::uint64_t request, const ChildCommand& command,
                                             const std::optional<std::string>& mcp_json);
  // Stores a ready child for `generation`; false (child dropped) when the slot moved on.
  bool fill(std::uint64_t generation, WarmChild child);
  // Empties the slot when it is spawning for `generation` or holds its child.
  void clear_warm_if_mine(std::uint64_t generation);
  // Empties the slot (`release_warm_wait`'s log) when no request came since `request`.
  void drop_warm_if_current(std::uint64_t request, std::string_view reason);
  // The warm child when Ready with the same command (see `same_child_command`)
  // and still running; else none (a child that has ended is dropped). Each
  // run writes its "mcp.json" into a folder of its own, so the path after
  // "--mcp-config" may differ when both files hold the same servers
  // (`mcp_json`: the run's, none without an MCP set-up).
  std::optional<WarmChild> take_warm_child(const ChildCommand& command,
                                           const std::optional<std::string>& mcp_json);
  // Waits while a spawn is in progress, at most `limit`; false when it outlasted it.
  bool wait_while_spawning(std::chrono::milliseconds limit);
  // Supersedes pending warm-ups and drops the warm child (logged "agent:
  // dropped the warm child: {reason}" when the slot held something).
  void release_warm_wait(std::string_view reason);
  // Raised by every press start and every drop; the raised count.
  std::uint64_t raise_press_count();

private:
  // Under `mutex_`: the slot emptied; what it held, to end after the locks.
  std::optional<WarmChild> empty_locked(bool& held);
  void emptied(bool held, std::string_view reason);

  mutable std::mutex requests_mutex_;
  std::uint64_t presses_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::Empty;
  std::uint64_t generation_ = 0;
  std::optional<WarmChild> child_;
};

} // namespace vorma::app::agent_window
