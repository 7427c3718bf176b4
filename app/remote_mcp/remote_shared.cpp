/*
 * Keeps the remote link's shared state behind separate mutexes and announces changes to it. A
 * status change is made under its lock and copied, and the copy goes to the attached hook once
 * that lock is released. An expired link code leads into the idle check, which may cancel the
 * running link and reset the record.
 */
#include "app/remote_mcp/remote_shared.h"

#include <utility>

namespace vorma::app::remote_mcp {

void RemoteShared::attach(RemoteHooks hooks) {
  std::lock_guard lock(hooks_mutex_);
  if (!hooks_) hooks_ = std::move(hooks);
}

RemoteStatus RemoteShared::status() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

void RemoteShared::update_status(const std::function<void(RemoteStatus&)>& change) {
  RemoteStatus snapshot;
  {
    std::lock_guard lock(status_mutex_);
    // Runs with `status_mutex_` held, so `change` must not call back into `status()` or
    // `update_status()`: the mutex is not recursive.
    change(status_);
    snapshot = status_;
  }
  publish(snapshot);
}

void RemoteShared::publish(const RemoteStatus& snapshot) const {
  // Copied out so the hook runs with `hooks_mutex_` free and may itself use this object.
  std::function<void(const RemoteStatus&)> publish;
  {
    std::lock_guard lock(hooks_mutex_);
    if (hooks_) publish = hooks_->publish;
  }
  if (publish) publish(snapshot);
}

void RemoteShared::remote_access(bool in_use) const {
  std::function<void(bool)> record;
  {
    std::lock_guard lock(hooks_mutex_);
    if (hooks_) record = hooks_->on_remote_access;
  }
  if (record) record(in_use);
}

void RemoteShared::set_up_sender(std::shared_ptr<UpSink> sender) {
  std::lock_guard lock(up_mutex_);
  up_sender_ = std::move(sender);
}

void RemoteShared::clear_up_sender(const UpSink* sender) {
  std::lock_guard lock(up_mutex_);
  // Compared by address, so a late clear from an earlier link leaves a newer link's sender in
  // place.
  if (up_sender_.get() == sender) up_sender_.reset();
}

bool RemoteShared::send_up(Up message) const {
  std::lock_guard lock(up_mutex_);
  return up_sender_ && up_sender_->push_up(std::move(message));
}

bool RemoteShared::code_wanted() const {
  std::lock_guard lock(flags_mutex_);
  return code_wanted_;
}

void RemoteShared::set_code_wanted(bool wanted) {
  std::lock_guard lock(flags_mutex_);
  code_wanted_ = wanted;
}

std::optional<std::stop_token> RemoteShared::claim_task_slot() {
  std::lock_guard lock(task_mutex_);
  // Check and fill share one lock, so two concurrent starters cannot both get a token.
  if (task_) return std::nullopt;
  task_.emplace();
  return task_->get_token();
}

bool RemoteShared::is_current(const std::stop_token& link) const {
  std::lock_guard lock(task_mutex_);
  // Tokens are equal only when they share a stop state, so an earlier link's token fails here.
  return task_ && task_->get_token() == link;
}

void RemoteShared::stop_task() {
  std::optional<std::stop_source> running;
  {
    std::lock_guard lock(task_mutex_);
    // Emptying the slot first lets `request_stop`, which runs stop callbacks on this thread,
    // happen without the lock.
    running.swap(task_);
  }
  if (running) running->request_stop();
}

void RemoteShared::stop_if_idle() {
  bool linked = false;
  bool code_shown = false;
  {
    std::lock_guard lock(status_mutex_);
    linked = !status_.apps.empty();
    code_shown = status_.link_code.has_value();
  }
  if (linked) remote_access(true);
  // A code shown or wanted with no apps linked keeps the link but records nothing.
  if (code_shown || linked || code_wanted()) return;

  remote_access(false);
  // Ends the link and, with it, every remote session.
  stop_task();
  update_status([](RemoteStatus& status) {
    status.enabled = false;
    status.connected = false;
    status.link_code.reset();
    status.apps.clear();
  });
}

void RemoteShared::expire_link_code(const std::string& code) {
  bool cleared = false;
  update_status([&](RemoteStatus& status) {
    // A newer code on show stays, and `cleared` stays false, so no idle check follows.
    if (status.link_code && status.link_code->code == code) {
      status.link_code.reset();
      cleared = true;
    }
  });
  if (cleared) stop_if_idle();
}

} // namespace vorma::app::remote_mcp
