#include "app/dictation/dictation_clock.h"

#include <thread>

#include "app/frame/app_handle.h"

namespace vorma::app::dictation {

void DictationClock::sleep_for(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

void DictationClock::spawn(std::function<void()> body) {
  // std::thread throws when no thread can be had, which ends the program.
  std::thread(std::move(body)).detach();
}

DictationClock& dictation_clock(AppHandle& app) { return *app.managed_or_make<DictationClock>(); }

} // namespace vorma::app::dictation
