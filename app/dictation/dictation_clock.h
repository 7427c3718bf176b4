// The time and the short-lived threads of dictation's waits (the refusal's
// 5 s dismissal, the panel's reveal, the listen session's deaf, stall and
// ceiling limits). Registered on the application handle; tests register one
// whose time moves only when they say and whose threads they run themselves.
//
//   DictationClock& clock = dictation_clock(app);
//   clock.spawn([&app] { ... clock.sleep_for(100ms); ... });
#pragma once

#include <chrono>
#include <functional>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::dictation {

class DictationClock {
public:
  using Clock = std::chrono::steady_clock;
  virtual ~DictationClock() = default;
  virtual Clock::time_point now() { return Clock::now(); }
  virtual void sleep_for(std::chrono::milliseconds duration);
  // Runs `body` on a thread of its own, unnamed, that nobody waits for.
  // Failing to start one is fatal.
  virtual void spawn(std::function<void()> body);
};

// The clock registered on `app`, registering the real one at first use.
DictationClock& dictation_clock(AppHandle& app);

} // namespace vorma::app::dictation
