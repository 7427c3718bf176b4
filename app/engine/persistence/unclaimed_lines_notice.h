// The throttle of the "unclaimedLines" invalidation that lines on a shared
// locked channel raise: at most one per ten seconds, with one trailing call.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace vorma::app::engine {

// Process-wide, held by the application state.
struct UnclaimedLinesNoticeState {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> last_notice_at;
  bool notice_pending = false;
};

} // namespace vorma::app::engine
