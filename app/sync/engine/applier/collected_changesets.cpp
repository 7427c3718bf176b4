/*
 * Lets a change set be parsed in the background between storing and applying. offer starts a
 * std::async read and keeps its future under the message id, take moves that future out to the
 * caller, and clear discards what is left; the mutex covers the list they share.
 */
#include "app/sync/engine/applier/collected_changesets.h"

#include <exception>

#include "app/sync/engine/applier/changeset_read_ahead.h"

namespace vorma::app::sync {

CollectedChangesets::CollectedChangesets() = default;

CollectedChangesets::~CollectedChangesets() = default;

void CollectedChangesets::offer(const std::string& message_id,
                                std::shared_ptr<const vorma::sync::Bytes> payload) {
  std::lock_guard lock(mutex_);
  // A full list turns the new read away; those already held stay.
  if (held_.size() >= kHeld) return;
  try {
    auto read = std::make_unique<Read>(
        std::async(std::launch::async, [payload = std::move(payload)]() mutable {
          return std::optional<ReadChangeset>(read_changeset_ahead(std::move(payload)));
        }));
    held_.emplace_back(message_id, std::move(read));
  } catch (const std::exception&) {
    // No thread or memory to spare: the applier reads this one itself.
  }
}

std::unique_ptr<CollectedChangesets::Read>
CollectedChangesets::take(const std::string& message_id) {
  std::lock_guard lock(mutex_);
  for (auto held = held_.begin(); held != held_.end(); ++held) {
    if (held->first != message_id) continue;
    // Moved out first, since erase destroys the element and a std::async future waits for its
    // worker when destroyed.
    std::unique_ptr<Read> read = std::move(held->second);
    held_.erase(held);
    return read;
  }
  return nullptr;
}

void CollectedChangesets::clear() {
  std::vector<std::pair<std::string, std::unique_ptr<Read>>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(held_);
  }
  // Their workers are waited for here, outside the lock.
}

} // namespace vorma::app::sync
