// The turn on export folders: folder actions and the renames after a title
// change hold it from start to end, so that at most one of them works on
// export folders at a time, in the order they asked. It guards no data.
//
//   auto turn = export_folder_lock(app).acquire();   // released when `turn` goes
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "app/frame/app_handle.h"

namespace vorma::app::exports {

class ExportFolderLock {
public:
  class Turn {
  public:
    explicit Turn(ExportFolderLock* lock) : lock_(lock) {}
    Turn(Turn&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (lock_ != nullptr) lock_->release();
    }

  private:
    ExportFolderLock* lock_;
  };

  // Waits for the caller's turn (first come, first served).
  Turn acquire() {
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_changed_.wait(guard, [&] { return serving_ == ticket; });
    return Turn(this);
  }

private:
  void release() {
    {
      std::lock_guard guard(mutex_);
      ++serving_;
    }
    turn_changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

// The process's one lock, made on first use and kept on the application handle.
inline ExportFolderLock& export_folder_lock(AppHandle& app) {
  return *app.managed_or_make<ExportFolderLock>();
}

} // namespace vorma::app::exports
