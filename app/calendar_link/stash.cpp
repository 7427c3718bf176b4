/*
 * Keeps the undo entries in a map from meeting id to entry behind one mutex, and shares a single
 * such stash through the application handle. Ids are copied into the map's keys, so a caller's
 * view need not outlive the call.
 */
#include "app/calendar_link/stash.h"

#include "app/frame/app_handle.h"

namespace vorma::app::calendar_link {

std::optional<LinkUndo> UnlinkStash::take(std::string_view meeting_id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::string(meeting_id));
  if (it == entries_.end()) return std::nullopt;
  // Moved out before the erase, which destroys the element the iterator points to.
  LinkUndo entry = std::move(it->second);
  entries_.erase(it);
  return entry;
}

void UnlinkStash::put(std::string_view meeting_id, LinkUndo entry) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::string(meeting_id), std::move(entry));
}

bool UnlinkStash::put_if_absent(std::string_view meeting_id, LinkUndo entry) {
  std::lock_guard lock(mutex_);
  return entries_.try_emplace(std::string(meeting_id), std::move(entry)).second;
}

bool UnlinkStash::contains(std::string_view meeting_id) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(std::string(meeting_id));
}

void UnlinkStash::discard(std::string_view meeting_id) {
  // `take` lets go of the lock before the entry is destroyed.
  take(meeting_id);
}

std::shared_ptr<UnlinkStash> unlink_stash_of(AppHandle& app) {
  return app.managed_or_make<UnlinkStash>();
}

void register_unlink_stash(AppHandle& app) {
  auto stash = unlink_stash_of(app);
  // The same object goes in under the hook's type, so a deletion drops entries from the map that
  // the commands fill.
  app.manage<meetings::UnlinkStashHook>(stash);
}

} // namespace vorma::app::calendar_link
