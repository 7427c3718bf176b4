/*
 * Runs short-lived waiting threads and makes sure they are joined, either by a later spawn once
 * finished or by the shutdown. One mutex guards the shutdown flag and the thread list, and the
 * condition variable cuts sleeps short at exit.
 */
#include "app/dictation/dictation_clock.h"

#include <atomic>
#include <utility>

#include "app/frame/app_handle.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::app::dictation {

namespace {
constexpr std::string_view kTarget = "vorma_app::dictation";
} // namespace

struct DictationClock::Spawned {
  NamedThread thread;
  // Atomic because the thread sets it without taking the mutex.
  std::atomic<bool> done{false};
};

DictationClock::DictationClock() = default;

// Threads still running here would reach a clock that is gone.
DictationClock::~DictationClock() { DictationClock::shut_down(); }

bool DictationClock::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // The predicate gives the flag's value, so a full sleep returns true and a spurious wake-up goes
  // back to waiting.
  return !woken_.wait_for(lock, duration, [this] { return shutting_down_; });
}

void DictationClock::reap_finished() {
  std::vector<std::shared_ptr<Spawned>> finished;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(threads_, [&](const std::shared_ptr<Spawned>& spawned) {
      if (!spawned->done.load()) return false;
      finished.push_back(spawned);
      return true;
    });
  }
  // Joined after the mutex is released, so other threads can sleep or spawn meanwhile.
  for (auto& spawned : finished)
    (void)spawned->thread.join();
}

void DictationClock::spawn(std::function<void()> body) {
  // Must come before the lock below, as it takes the same non-recursive mutex.
  reap_finished();
  auto spawned = std::make_shared<Spawned>();
  // Held until the thread is in the list, so a shutdown either finds it there to join or makes
  // this spawn return early.
  std::lock_guard lock(mutex_);
  if (shutting_down_) return;
  // The body's end marks the thread as ready to join; the next spawn joins it.
  auto thread =
      NamedThread::spawn("dictation-wait", [spawned_raw = spawned.get(), body = std::move(body)] {
        body();
        spawned_raw->done.store(true);
      });
  if (!thread) {
    log::error(kTarget, "[dictation] could not start a wait: {}", thread.error().message);
    return;
  }
  spawned->thread = std::move(*thread);
  // The list's reference keeps the raw pointer used by the thread valid until after the join.
  threads_.push_back(std::move(spawned));
}

void DictationClock::shut_down() {
  std::vector<std::shared_ptr<Spawned>> threads;
  {
    std::lock_guard lock(mutex_);
    shutting_down_ = true;
    // Taking the list leaves it empty, so a repeated call, such as the destructor's, joins nothing
    // twice.
    threads.swap(threads_);
  }
  woken_.notify_all();
  for (auto& spawned : threads)
    (void)spawned->thread.join();
}

DictationClock& dictation_clock(AppHandle& app) { return *app.managed_or_make<DictationClock>(); }

} // namespace vorma::app::dictation
