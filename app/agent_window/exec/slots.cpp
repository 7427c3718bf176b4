#include "app/agent_window/exec/slots.h"

#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kWarmTarget = "vorma_app::agent_window::warm";

} // namespace

RunPermits::Permit::~Permit() {
  if (owner_) owner_->release();
}
RunPermits::Permit::Permit(Permit&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)) {}
RunPermits::Permit& RunPermits::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    if (owner_) owner_->release();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

std::optional<RunPermits::Permit> RunPermits::acquire_for(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (!freed_.wait_for(lock, wait, [&] { return free_ > 0; })) return std::nullopt;
  --free_;
  return Permit(this);
}

void RunPermits::release() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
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
    if (stop_)
      end_job_ = std::move(end_job);
    else
      dropped = std::move(end_job);
  }
}

void RunSlot::clear() {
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
      a.args.size() != b.args.size())
    return false;
  const auto value_may_differ = [&](const std::string& flag) {
    return flag == "--system-prompt-file" || (mcp_may_differ && flag == "--mcp-config");
  };
  for (std::size_t i = 0; i < a.args.size(); ++i) {
    if (a.args[i] != b.args[i]) return false;
    if (value_may_differ(a.args[i])) ++i; // the per-run path after it
  }
  return true;
}

ChildCommand child_command_of(const PreparedCommand& prepared) {
  ChildCommand command;
  if (!prepared.command.empty()) {
    command.program = prepared.command.front();
    command.args.assign(prepared.command.begin() + 1, prepared.command.end());
  }
  command.folder = prepared.folder;
  command.environment = prepared.environment;
  return command;
}

WarmSlot::State WarmSlot::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::uint64_t WarmSlot::begin_warm_up() {
  std::optional<WarmChild> ended;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    ended = std::exchange(child_, std::nullopt);
    state_ = State::Spawning;
    generation = ++generation_;
  }
  changed_.notify_all();
  return generation;
}

bool WarmSlot::fill(std::uint64_t generation, WarmChild child) {
  std::optional<WarmChild> dropped; // ended outside the lock
  bool stored = false;
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::Spawning && generation_ == generation) {
      child.generation = generation;
      dropped = std::exchange(child_, std::move(child));
      state_ = State::Ready;
      stored = true;
    } else {
      dropped = std::move(child);
    }
  }
  if (stored) changed_.notify_all();
  return stored;
}

std::optional<WarmChild> WarmSlot::take_warm_child(const ChildCommand& command,
                                                   const std::optional<std::string>& mcp_json) {
  std::optional<WarmChild> taken;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::Ready || !child_) return std::nullopt;
    const std::optional<std::string> warm_json =
        child_->mcp ? std::optional<std::string>(child_->mcp->json) : std::nullopt;
    const bool same_servers = mcp_json.has_value() && warm_json == mcp_json;
    if (!same_child_command(child_->command, command, same_servers)) {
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

bool WarmSlot::wait_while_spawning(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return state_ != State::Spawning; });
}

void WarmSlot::release_warm_wait(std::string_view reason) {
  std::optional<WarmChild> dropped; // ended outside the lock
  bool held = false;
  {
    std::lock_guard lock(mutex_);
    ++presses_;
    held = state_ != State::Empty;
    dropped = std::exchange(child_, std::nullopt);
    state_ = State::Empty;
  }
  if (held) log::info(kWarmTarget, "agent: dropped the warm child: {}", reason);
  changed_.notify_all();
}

std::uint64_t WarmSlot::raise_press_count() {
  std::lock_guard lock(mutex_);
  return ++presses_;
}

} // namespace vorma::app::agent_window
