// The exports written in the last 60 seconds: only those may be shown in the
// file manager or opened, so the reveal and open commands cannot be pointed
// at any other path. Kept in memory for the life of the process.
//
//   tracker.record(path_text);
//   if (!tracker.is_recent(path_text)) return fail("Path not in recent exports; refusing to open");
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/frame/app_handle.h"

namespace vorma::app::exports {

class RecentExports {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kWindow{60};

  explicit RecentExports(Clock clock = [] { return std::chrono::steady_clock::now(); })
      : clock_(std::move(clock)) {}

  // Records the path text (exact text) now, replacing an earlier time.
  void record(std::string_view path);
  // True for a path recorded less than 60 s ago; an older entry is dropped.
  bool is_recent(std::string_view path);

private:
  Clock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> recorded_;
};

// The tracker registered at start-up (made on first use).
inline RecentExports& recent_exports(AppHandle& app) {
  return *app.managed_or_make<RecentExports>();
}

} // namespace vorma::app::exports
