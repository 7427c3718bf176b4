// The throttle of the "unclaimedLines" invalidation that lines on a shared
// locked channel raise: at most one per ten seconds, with one trailing call.
// The first notice after a quiet window goes out at once; every notice inside
// the window folds into one trailing notice sent when the window closes.
//
//   note_unclaimed_lines(app, state->unclaimed_lines_notice);   // per qualifying line
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// The length of one throttle window.
inline constexpr std::chrono::seconds kUnclaimedLinesWindow{10};

// Process-wide, held by the application state.
struct UnclaimedLinesNoticeState {
  using Clock = std::chrono::steady_clock;

  std::mutex mutex;
  std::optional<Clock::time_point> last_notice_at;
  bool notice_pending = false;

  // Where the throttle reads the time and how the trailing notice waits;
  // tests replace them so that nothing waits ten seconds. Empty: the
  // steady clock and a sleep that the exit cuts short. Set before the first
  // line, never changed.
  std::function<Clock::time_point()> clock;
  std::function<void(std::chrono::nanoseconds)> sleep;

  Clock::time_point now() const { return clock ? clock() : Clock::now(); }
};

// One qualifying line: invalidates "unclaimedLines" at once when no notice
// went out in the last window, else makes sure one trailing notice is
// scheduled for the end of the window.
void note_unclaimed_lines(AppHandle& app, const std::shared_ptr<UnclaimedLinesNoticeState>& state);

// The trailing notice's body (on its own detached thread): waits `delay`,
// stamps the notice, clears the pending mark, then invalidates.
void delayed_unclaimed_lines_notice(AppHandle& app,
                                    const std::shared_ptr<UnclaimedLinesNoticeState>& state,
                                    std::chrono::nanoseconds delay);

} // namespace vorma::app::engine
