/*
 * Holds the value and the callbacks in one block shared with the Watch handles. A change is stored
 * atomically first, then the callbacks run one by one under the block's mutex. Reading takes no
 * mutex, so a callback may call get, but adding or removing a watch from inside one would lock the
 * same mutex twice.
 */
#include "app/sync/pairing/watched_byte.h"

namespace vorma::app::sync {

WatchedByte::Watch& WatchedByte::Watch::operator=(Watch&& other) noexcept {
  if (this != &other) {
    // Removes the watcher held so far; otherwise its callback would stay registered with no handle
    // to remove it.
    reset();
    watchers_ = std::move(other.watchers_);
    id_ = other.id_;
  }
  return *this;
}

WatchedByte::Watch::~Watch() { reset(); }

void WatchedByte::Watch::reset() {
  // Empty for a default-made or moved-from handle.
  if (!watchers_) return;
  std::lock_guard lock(watchers_->mutex);
  watchers_->callbacks.erase(id_);
  watchers_.reset();
}

std::uint8_t WatchedByte::get() const { return watchers_->value.load(); }

void WatchedByte::set(std::uint8_t value) {
  watchers_->value.store(value);
  notify();
}

bool WatchedByte::set_if(std::uint8_t expected, std::uint8_t value) {
  // Compare and store are one atomic step, so of two racing answers only one wins.
  if (!watchers_->value.compare_exchange_strong(expected, value)) return false;
  notify();
  return true;
}

WatchedByte::Watch WatchedByte::watch(std::function<void()> on_change) const {
  std::lock_guard lock(watchers_->mutex);
  const std::uint64_t id = watchers_->next_id++;
  watchers_->callbacks.emplace(id, std::move(on_change));
  return Watch(watchers_, id);
}

void WatchedByte::notify() const {
  // Watchers only poke a link or a signal: short, and they never set the value
  // (they may read it).
  std::lock_guard lock(watchers_->mutex);
  for (auto& [id, callback] : watchers_->callbacks)
    callback();
}

} // namespace vorma::app::sync
