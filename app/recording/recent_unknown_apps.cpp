/*
 * Folds each reading of unknown microphone users into a bounded list and tells callers whether it
 * changed. The merge works on a copy under the lock, and the copy replaces the stored list only
 * when the two differ. The invalidation is emitted after `update` has returned, so the list's
 * mutex is not held while it goes out.
 */
#include "app/recording/recent_unknown_apps.h"

#include <algorithm>
#include <tuple>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"

namespace vorma::app::recording {

namespace {

constexpr std::size_t kKept = 20;

// Present first, then the latest change, then the name in byte order.
bool listed_before(const RecentUnknownApp& a, const RecentUnknownApp& b) {
  // False sorts before true, hence `!present`; the negated time puts a change at 2000 before one
  // at 1000.
  return std::tuple(!a.present, -a.seen_at, std::string_view(a.name)) <
         std::tuple(!b.present, -b.seen_at, std::string_view(b.name));
}

} // namespace

bool RecentUnknownApps::update(const std::set<std::string>& unknown, double now_ms) {
  std::lock_guard lock(mutex_);
  std::vector<RecentUnknownApp> next = list_;
  std::set<std::string> listed;
  for (auto& entry : next) {
    const bool present = unknown.contains(entry.name);
    if (present != entry.present) {
      entry.present = present;
      entry.seen_at = now_ms;
    }
    listed.insert(entry.name);
  }
  for (const auto& name : unknown)
    if (!listed.contains(name)) next.push_back({name, now_ms, true});
  std::ranges::sort(next, listed_before);
  // Cutting after the sort drops the absent entries with the oldest change first.
  if (next.size() > kKept) next.resize(kKept);
  if (next == list_) return false;
  list_ = std::move(next);
  return true;
}

std::vector<RecentUnknownApp> RecentUnknownApps::list() const {
  std::lock_guard lock(mutex_);
  return list_;
}

std::shared_ptr<RecentUnknownApps> recent_unknown_apps(AppHandle& app) {
  return app.managed_or_make<RecentUnknownApps>();
}

void update_recent_unknown_apps(AppHandle& app, const MicUsers& users, double now_ms) {
  if (recent_unknown_apps(app)->update(users.unknown, now_ms))
    database::emit_db_invalidated(app, {database::DbDomain::CallApps});
}

} // namespace vorma::app::recording
