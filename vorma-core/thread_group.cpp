#include "vorma-core/thread_group.h"

#include <algorithm>

namespace vorma {

ThreadGroup::~ThreadGroup() { close(); }

Status ThreadGroup::spawn(std::string name, std::function<void()> body) {
  std::list<NamedThread> ended;
  std::unique_lock lock(mutex_);
  if (closing_) return fail("shutting down");
  ended = take_ended_locked();
  auto& member = members_.emplace_back();
  auto thread = NamedThread::spawn(std::move(name), [this, &member, body = std::move(body)] {
    // The member's slot lives until this thread is joined, which waits for the mark.
    struct MarkEnded {
      ThreadGroup& group;
      Member& member;
      ~MarkEnded() {
        std::lock_guard lock(group.mutex_);
        member.ended = true;
        group.changed_.notify_all();
      }
    } mark{*this, member};
    body();
  });
  if (!thread) {
    members_.pop_back();
    return std::unexpected(thread.error());
  }
  member.thread = std::move(*thread);
  lock.unlock();
  // Joined outside the lock: an ended thread may still be taking it to leave.
  for (auto& thread : ended)
    thread.join();
  return {};
}

std::list<NamedThread> ThreadGroup::take_ended_locked() {
  std::list<NamedThread> ended;
  for (auto it = members_.begin(); it != members_.end();) {
    if (it->ended && it->thread.joinable()) {
      ended.push_back(std::move(it->thread));
      it = members_.erase(it);
    } else {
      ++it;
    }
  }
  return ended;
}

bool ThreadGroup::wait_for(std::chrono::steady_clock::duration duration) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, duration, [&] { return closing_; });
}

bool ThreadGroup::closing() const {
  std::lock_guard lock(mutex_);
  return closing_;
}

bool ThreadGroup::wait_until_idle(std::chrono::steady_clock::duration limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return all_ended_locked(); });
}

bool ThreadGroup::all_ended_locked() const {
  return std::ranges::all_of(members_, [](const Member& m) { return m.ended; });
}

std::size_t ThreadGroup::close(std::chrono::steady_clock::duration limit) {
  std::list<NamedThread> ended;
  std::size_t running = 0;
  {
    std::unique_lock lock(mutex_);
    closing_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, limit, [&] { return all_ended_locked(); });
    ended = take_ended_locked();
    running = members_.size();
  }
  for (auto& thread : ended)
    thread.join();
  return running;
}

std::size_t ThreadGroup::size() const {
  std::lock_guard lock(mutex_);
  return members_.size();
}

} // namespace vorma
