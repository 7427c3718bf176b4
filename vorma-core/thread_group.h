// The threads one owner starts for short or sleeping work, kept until they have
// ended and joined when the owner closes the group. A thread that sleeps does so
// through `wait_for`, which the close cuts short.
//
//   ThreadGroup threads;
//   VORMA_TRY(threads.spawn("post-stop", [&] { finish(); }));
//   threads.close(std::chrono::seconds(10)); // at shutdown
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "vorma-core/error.h"
#include "vorma-core/thread.h"

namespace vorma {

class ThreadGroup {
public:
  ThreadGroup() = default;
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  // Closes the group without a limit.
  ~ThreadGroup();

  // Starts `body` on a thread of the group; refused once the group is closing.
  Status spawn(std::string name, std::function<void()> body);

  // Sleeps for `duration`, or less when the group closes first; true when the
  // whole time passed, false when the group is closing.
  bool wait_for(std::chrono::steady_clock::duration duration);
  bool closing() const;

  // Refuses new threads, wakes the sleeping ones and joins every thread that
  // ends within `limit`. Returns how many still run after it; those stay with
  // the group (the process's end takes them). Never called on a thread of the group.
  std::size_t close(std::chrono::steady_clock::duration limit = std::chrono::hours(24 * 365));

  // Waits up to `limit` until every thread of the group has ended, without
  // closing it; true when they have.
  bool wait_until_idle(std::chrono::steady_clock::duration limit);

  // Threads started and not yet joined (ended ones are joined by the next spawn).
  std::size_t size() const;

private:
  struct Member {
    NamedThread thread;
    bool ended = false;
  };
  bool all_ended_locked() const;
  // Joins the members that have ended; called with the lock held.
  std::list<NamedThread> take_ended_locked();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Member> members_;
  bool closing_ = false;
};

} // namespace vorma
