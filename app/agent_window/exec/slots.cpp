/*
 * Keeps the shared state of agent runs: permits that limit how many run at once, a slot through
 * which a run can be stopped, and a slot for one child started ahead of its run. The warm slot
 * goes from empty to spawning to ready; each warm-up gets a generation number, `fill` stores a
 * child only under the current one, and a run takes the child if its command matches. Children
 * pushed out are moved into locals and destroyed after the locks are released. Where the warm slot
 * needs both locks, `requests_mutex_` comes first, as mixed orders could deadlock.
 */
#include "app/agent_window/exec/slots.h"

#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kWarmTarget = "vorma_app::agent_window::warm";
constexpr std::string_view kWarmExecTarget = "vorma_app::agent_window::exec::warm";

} // namespace

// A moved-from permit has no owner, so each place is given back once. The pointer is a plain one:
// the `RunPermits` must outlive its permits.
RunPermits::Permit::~Permit() {
  if (owner_) owner_->release();
}
RunPermits::Permit::Permit(Permit&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)) {}
RunPermits::Permit& RunPermits::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    // The place held so far has to be given back before the pointer is overwritten, or it would be
    // lost for good.
    if (owner_) owner_->release();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

std::optional<RunPermits::Permit> RunPermits::acquire_for(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // The count is looked at before any waiting, so a free place is taken even with a wait of zero.
  if (!freed_.wait_for(lock, wait, [&] { return free_ > 0; })) return std::nullopt;
  --free_;
  return Permit(this);
}

void RunPermits::release() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  // One place was freed, so waking one waiter is enough; it is woken after the unlock so that it
  // can take the mutex at once.
  freed_.notify_one();
}

void RunSlot::set_stop(std::shared_ptr<llm::CancelSource> stop) {
  std::lock_guard lock(mutex_);
  stop_ = std::move(stop);
}

void RunSlot::set_job(std::function<void()> end_job) {
  std::function<void()> dropped;
  {
    std::lock_guard lock(mutex_);
    // A job is kept only while a stop source is set, so `set_stop` has to come first. A job that
    // arrives after `clear` is dropped; otherwise a later stop could call into a child that is
    // gone.
    if (stop_)
      end_job_ = std::move(end_job);
    else
      dropped = std::move(end_job);
  }
}

void RunSlot::clear() {
  // Declared before the lock and therefore destroyed after it, since locals go in reverse order.
  // What the old function captured is torn down outside the mutex.
  std::function<void()> dropped;
  std::lock_guard lock(mutex_);
  stop_.reset();
  dropped = std::exchange(end_job_, nullptr);
}

void RunSlot::stop_and_end_job() {
  // The job is ended under the lock on purpose: `clear` runs before the run
  // drops its child, so the child the function reaches is still there. Ending
  // a job only sends signals.
  std::lock_guard lock(mutex_);
  if (stop_) stop_->set(true);
  if (end_job_) end_job_();
}

bool same_child_command(const ChildCommand& a, const ChildCommand& b, bool mcp_may_differ) {
  if (a.program != b.program || a.folder != b.folder || a.environment != b.environment ||
      a.system_prompt != b.system_prompt || a.args.size() != b.args.size())
    return false;
  const auto value_may_differ = [&](const std::string& flag) {
    return flag == "--system-prompt-file" || (mcp_may_differ && flag == "--mcp-config");
  };
  for (std::size_t i = 0; i < a.args.size(); ++i) {
    if (a.args[i] != b.args[i]) return false;
    // The flag itself had to match; only its value is skipped. For `-p --system-prompt-file /a/x`
    // against `-p --system-prompt-file /b/y`, index 1 matches, index 2 is passed over and the
    // commands are the same. The prompt texts were compared above, so a different prompt is still
    // noticed. A flag in last place just ends the loop.
    if (value_may_differ(a.args[i])) ++i; // the per-run path after it
  }
  return true;
}

namespace {

ChildCommand command_parts(const std::vector<std::string>& command,
                           const std::filesystem::path& folder,
                           const llm::cli_agent::EnvPairs& environment,
                           const std::optional<std::string>& system_prompt) {
  ChildCommand out;
  // An empty command leaves the program empty, as `front()` needs at least one element.
  if (!command.empty()) {
    out.program = command.front();
    out.args.assign(command.begin() + 1, command.end());
  }
  out.folder = folder;
  out.environment = environment;
  out.system_prompt = system_prompt;
  return out;
}

// The same servers (or none on both sides), and the same command but for the
// per-run path of the prompt file and, for the same servers, of the "mcp.json".
bool runs_as(const WarmChild& warm, const ChildCommand& command,
             const std::optional<std::string>& mcp_json) {
  const std::optional<std::string> warm_json =
      warm.mcp ? std::optional<std::string>(warm.mcp->json) : std::nullopt;
  return warm_json == mcp_json && same_child_command(warm.command, command, mcp_json.has_value());
}

} // namespace

ChildCommand child_command_of(const PreparedCommand& prepared) {
  return command_parts(prepared.command, prepared.folder, prepared.environment,
                       prepared.system_prompt);
}

// An invocation may still hold the placeholder where a prepared command holds the real prompt
// file. `same_child_command` skips that value, so the two can match.
ChildCommand child_command_of(const AgentInvocation& invocation) {
  return command_parts(invocation.command, invocation.folder, invocation.environment,
                       invocation.system_prompt);
}

WarmSlot::State WarmSlot::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// The caller must hold `mutex_` and let the returned child go only after unlocking. `held` is also
// true while spawning, when there is no child to return yet.
std::optional<WarmChild> WarmSlot::empty_locked(bool& held) {
  held = state_ != State::Empty;
  state_ = State::Empty;
  return std::exchange(child_, std::nullopt);
}

// Called after unlocking. Waiters are woken even if the slot was empty already; only the log line
// depends on `held`.
void WarmSlot::emptied(bool held, std::string_view reason) {
  if (held) log::info(kWarmTarget, "agent: dropped the warm child: {}", reason);
  changed_.notify_all();
}

std::uint64_t WarmSlot::begin_warm_up() {
  std::optional<WarmChild> ended; // ended outside the lock
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    ended = std::exchange(child_, std::nullopt);
    state_ = State::Spawning;
    // A new number shuts out the warm-up before it: if that one had 4, this one gets 5, and a late
    // `fill` with 4 is turned away.
    generation = ++generation_;
  }
  changed_.notify_all();
  return generation;
}

std::optional<std::uint64_t> WarmSlot::claim_warm_up(std::uint64_t request,
                                                     const ChildCommand& command,
                                                     const std::optional<std::string>& mcp_json) {
  std::optional<WarmChild> ended; // a ready child of another command, ended outside the locks
  std::uint64_t generation = 0;
  bool superseded = false;
  {
    // Both checks and the start under both locks: no other claim, drop or
    // release can come between them.
    std::lock_guard requests(requests_mutex_);
    std::lock_guard lock(mutex_);
    if (state_ == State::Spawning) return std::nullopt;
    if (state_ == State::Ready && child_ && runs_as(*child_, command, mcp_json))
      return std::nullopt;
    // `request` is a press count as `raise_press_count` returns it. With `presses_` at 8, a
    // request of 7 is out of date and must neither push out the present child nor start another.
    superseded = presses_ != request;
    if (!superseded) {
      ended = std::exchange(child_, std::nullopt);
      state_ = State::Spawning;
      generation = ++generation_;
    }
  }
  if (superseded) {
    log::debug(kWarmExecTarget, "agent: a newer warm-up superseded this one");
    return std::nullopt;
  }
  changed_.notify_all();
  return generation;
}

bool WarmSlot::fill(std::uint64_t generation, WarmChild child) {
  std::optional<WarmChild> dropped; // ended outside the lock
  bool stored = false;
  {
    std::lock_guard lock(mutex_);
    // Both conditions are needed: the state catches a slot that was emptied meanwhile, the number
    // one that is spawning for a later warm-up.
    if (state_ == State::Spawning && generation_ == generation) {
      child.generation = generation;
      dropped = std::exchange(child_, std::move(child));
      state_ = State::Ready;
      stored = true;
    } else {
      dropped = std::move(child);
    }
  }
  if (stored) {
    log::info(kWarmTarget, "agent: a warm child is ready");
    changed_.notify_all();
  }
  return stored;
}

void WarmSlot::clear_warm_if_mine(std::uint64_t generation) {
  std::optional<WarmChild> dropped;
  {
    std::lock_guard lock(mutex_);
    // While spawning, the number is the slot's; once ready, it is read from the child. A call with
    // an older number leaves a newer warm-up alone.
    const bool mine = (state_ == State::Spawning && generation_ == generation) ||
                      (state_ == State::Ready && child_ && child_->generation == generation);
    if (!mine) return;
    bool held = false;
    dropped = empty_locked(held);
  }
  changed_.notify_all();
}

void WarmSlot::drop_warm_if_current(std::uint64_t request, std::string_view reason) {
  std::optional<WarmChild> dropped;
  bool held = false;
  {
    std::lock_guard requests(requests_mutex_);
    // The requests lock stays held until the slot is empty, so no newer press can slip in between
    // this check and the drop.
    if (presses_ != request) return;
    std::lock_guard lock(mutex_);
    dropped = empty_locked(held);
  }
  emptied(held, reason);
}

std::optional<WarmChild> WarmSlot::take_warm_child(const ChildCommand& command,
                                                   const std::optional<std::string>& mcp_json) {
  std::optional<WarmChild> taken;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::Ready || !child_) return std::nullopt;
    // A child that does not match stays in the slot, where a later run may still adopt it.
    if (!runs_as(*child_, command, mcp_json)) {
      log::debug(kWarmTarget, "agent: this run is not the warm child's command, so it starts cold");
      return std::nullopt;
    }
    taken = std::exchange(child_, std::nullopt);
    state_ = State::Empty;
  }
  changed_.notify_all();

  // Looked at outside the lock: the check is a system call.
  SpawnedChild* child = taken->child.get();
  bool ended = child == nullptr || child->exit_collected;
  if (!ended) {
    const auto polled = child->process.try_wait();
    // A failed poll counts as ended as well, since nothing is then known about the child. An empty
    // inner value means that it still runs.
    ended = !polled || polled->has_value();
    if (polled && *polled) {
      child->exit_collected = true;
      child->wait_status = **polled;
    }
  }
  if (ended) {
    log::info(kWarmTarget, "agent: the warm child had already exited, so this run starts cold");
    return std::nullopt;
  }
  log::info(kWarmTarget, "agent: adopted the warm child");
  return taken;
}

// True says only that spawning is over: the slot may be ready or empty, so the child still has to
// be asked for. False means the limit passed first.
bool WarmSlot::wait_while_spawning(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return state_ != State::Spawning; });
}

void WarmSlot::release_warm_wait(std::string_view reason) {
  std::optional<WarmChild> dropped; // ended outside the locks
  bool held = false;
  {
    std::lock_guard requests(requests_mutex_);
    // Raising the count makes older requests stale, and doing it under the same lock as the
    // emptying keeps such a warm-up from claiming the slot in between.
    ++presses_;
    std::lock_guard lock(mutex_);
    dropped = empty_locked(held);
  }
  emptied(held, reason);
}

// Leaves the slot itself alone: a ready or spawning child stays, and only claims and drops with an
// older count lose their effect.
std::uint64_t WarmSlot::raise_press_count() {
  std::lock_guard lock(requests_mutex_);
  return ++presses_;
}

} // namespace vorma::app::agent_window
