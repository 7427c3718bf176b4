// The time and the short-lived threads of dictation's waits (the refusal's
// 5 s dismissal, the panel's reveal, a replaced driver's end). Registered on
// the application handle; tests register one whose time moves only when they
// say and whose threads they run themselves.
//
//   DictationClock& clock = dictation_clock(app);
//   clock.spawn([&app, &clock] { if (clock.sleep_for(100ms)) ...; });
//   clock.shut_down();                 // at exit: wakes the sleepers, joins them
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vorma {
class NamedThread;
}
namespace vorma::app {
class AppHandle;
}

namespace vorma::app::dictation {

class DictationClock {
public:
  using Clock = std::chrono::steady_clock;
  DictationClock();
  virtual ~DictationClock();
  virtual Clock::time_point now() { return Clock::now(); }
  // Sleeps for `duration`; false, at once, when the clock is shutting down.
  virtual bool sleep_for(std::chrono::milliseconds duration);
  // Runs `body` on a thread this clock owns and joins at `shut_down`.
  // Failing to start one is logged and the body does not run.
  virtual void spawn(std::function<void()> body);
  // Wakes every sleeper and joins every thread; later spawns do not run.
  virtual void shut_down();

private:
  struct Spawned;
  void reap_finished();

  std::mutex mutex_;
  std::condition_variable woken_;
  bool shutting_down_ = false;
  std::vector<std::shared_ptr<Spawned>> threads_;
};

// The clock registered on `app`, registering the real one at first use.
DictationClock& dictation_clock(AppHandle& app);

} // namespace vorma::app::dictation
