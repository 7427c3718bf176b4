// The version of an update whose installer waits in memory, shared between the
// updater (which sets it once staging finished) and the tray menu (which offers
// to update and restart while it is set). Registered on the application handle
// at start-up; none at start.
//
//   app.managed_or_make<PendingUpdateVersion>()->set("1.4.0");
//   if (auto version = pending->get()) offer_restart(*version);
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace vorma::app::updater {

class PendingUpdateVersion {
public:
  std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return version_;
  }
  void set(std::optional<std::string> version) {
    std::lock_guard lock(mutex_);
    version_ = std::move(version);
  }

private:
  mutable std::mutex mutex_;
  std::optional<std::string> version_;
};

} // namespace vorma::app::updater
