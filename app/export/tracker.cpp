/*
 * Keeps one time per path under a mutex, reading the clock before locking; an expired entry is
 * erased only when that same path is asked about again.
 */
#include "app/export/tracker.h"

namespace vorma::app::exports {

void RecentExports::record(std::string_view path) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  recorded_.insert_or_assign(std::string(path), now);
}

bool RecentExports::is_recent(std::string_view path) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  auto it = recorded_.find(std::string(path));
  if (it == recorded_.end()) return false;
  if (now - it->second < kWindow) return true;
  recorded_.erase(it);
  return false;
}

} // namespace vorma::app::exports
