#include "app/agent_window/exec/slots.h"

// Stand-in bodies until the slots are written.
namespace vorma::app::agent_window {

RunPermits::Permit::~Permit() {
  if (owner_) owner_->release();
}
RunPermits::Permit::Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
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
  std::lock_guard lock(mutex_);
  if (stop_) end_job_ = std::move(end_job);
}
void RunSlot::clear() {
  std::lock_guard lock(mutex_);
  stop_.reset();
  end_job_ = nullptr;
}
void RunSlot::stop_and_end_job() {
  std::lock_guard lock(mutex_);
  if (stop_) stop_->set(true);
  if (end_job_) end_job_();
}

bool same_child_command(const ChildCommand& a, const ChildCommand& b, bool) { return a == b; }
WarmSlot::State WarmSlot::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}
std::uint64_t WarmSlot::begin_warm_up() {
  std::lock_guard lock(mutex_);
  state_ = State::Spawning;
  return ++generation_;
}
bool WarmSlot::fill(std::uint64_t, WarmChild) { return false; }
std::optional<WarmChild> WarmSlot::take_warm_child(const ChildCommand&) { return std::nullopt; }
bool WarmSlot::wait_while_spawning(std::chrono::milliseconds) { return true; }
void WarmSlot::release_warm_wait(std::string_view) {}
std::uint64_t WarmSlot::raise_press_count() {
  std::lock_guard lock(mutex_);
  return ++presses_;
}

} // namespace vorma::app::agent_window
