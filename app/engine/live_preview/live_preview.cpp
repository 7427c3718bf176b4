/*
 * Keeps the list and its version under separate mutexes, so a writer changes the lines first and
 * signals afterwards, and a woken reader can take the list at once.
 */
#include "app/engine/live_preview/live_preview.h"

#include <algorithm>
#include <cmath>
#include <compare>

namespace vorma::app::engine {

void LivePreview::signal_changed() {
  {
    std::lock_guard lock(signal_mutex_);
    ++version_;
  }
  changed_.notify_all();
}

std::uint64_t LivePreview::version() const {
  std::lock_guard lock(signal_mutex_);
  return version_;
}

std::uint64_t LivePreview::wait_changed_since(std::uint64_t seen,
                                              std::chrono::milliseconds timeout) {
  std::unique_lock lock(signal_mutex_);
  // The predicate is checked before sleeping, so a change made before this call is not missed.
  changed_.wait_for(lock, timeout, [&] { return version_ != seen; });
  return version_;
}

std::vector<LivePreviewLine> live_preview_snapshot(LivePreview& preview) {
  std::vector<LivePreviewLine> lines;
  {
    auto guard = preview.lock();
    lines = *guard;
  }
  // A plain `<` on NaN would break the ordering std::stable_sort requires.
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.start_time, b.start_time) < 0;
  });
  return lines;
}

void clear_live_preview(LivePreview& preview) {
  {
    auto guard = preview.lock();
    guard->clear();
  }
  preview.signal_changed();
}

} // namespace vorma::app::engine
