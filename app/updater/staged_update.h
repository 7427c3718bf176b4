// The staged update: the one release this process is ready to install, with
// its installer bytes once they are downloaded and verified. One slot per
// process, registered on the application handle; it lives in memory only, so
// every start begins empty. The lock is held only to compare, copy, store or
// take the record, never across a request or a download.
//
//   auto slot = app.managed_or_make<StagedUpdateSlot>();
//   slot->store({update, update.version, std::move(bytes)});
//   if (auto staged = slot->take()) install(*staged);
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/updater/release_client.h"

namespace vorma::app::updater {

struct StagedUpdate {
  UpdateHandle update;
  std::string version;
  std::optional<std::string> bytes; // none: staged without downloading
};

class StagedUpdateSlot {
public:
  // Replaces whatever the slot held.
  void store(StagedUpdate staged) {
    std::lock_guard lock(mutex_);
    staged_ = std::move(staged);
  }
  // Takes the record out, leaving the slot empty.
  std::optional<StagedUpdate> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(staged_, std::nullopt);
  }
  std::optional<StagedUpdate> copy() const {
    std::lock_guard lock(mutex_);
    return staged_;
  }
  // Runs `body` on the record under the lock (an empty optional when none).
  template <class F> auto with(F&& body) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(body)(staged_);
  }

private:
  mutable std::mutex mutex_;
  std::optional<StagedUpdate> staged_;
};

} // namespace vorma::app::updater
