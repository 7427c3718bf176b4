#include "app/tray/tray_tracker.h"

#include <utility>

namespace vorma::app::tray {

EngineStatus TrayTracker::engine_status() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

bool TrayTracker::store_engine_status(EngineStatus status) {
  {
    std::lock_guard lock(status_mutex_);
    if (status_ == status) return false;
    status_ = status;
  }
  status_changed_.notify_all();
  return true;
}

bool TrayTracker::wait_engine_status(EngineStatus status, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(status_mutex_);
  return status_changed_.wait_for(lock, timeout, [&] { return status_ == status; });
}

int TrayTracker::icon_variant() const {
  std::lock_guard lock(variant_mutex_);
  return icon_variant_;
}

bool TrayTracker::exchange_icon_variant(int variant) {
  std::lock_guard lock(variant_mutex_);
  return std::exchange(icon_variant_, variant) != variant;
}

bool TrayTracker::copy_link_offered() const {
  std::lock_guard lock(copy_link_mutex_);
  return copy_link_offered_;
}

void TrayTracker::set_copy_link_offered(bool offered) {
  std::lock_guard lock(copy_link_mutex_);
  copy_link_offered_ = offered;
}

bool TrayTracker::exchange_speech_models(SpeechModels models) {
  std::lock_guard lock(speech_models_mutex_);
  return std::exchange(speech_models_, models) != models;
}

std::shared_ptr<shell::Tray> TrayTracker::tray() const {
  std::lock_guard lock(tray_mutex_);
  return tray_;
}

void TrayTracker::set_tray(std::shared_ptr<shell::Tray> tray) {
  std::lock_guard lock(tray_mutex_);
  tray_ = std::move(tray);
}

std::uint64_t TrayTracker::take_menu_ticket() {
  std::lock_guard lock(ticket_mutex_);
  return next_ticket_++;
}

bool TrayTracker::admit_menu(std::uint64_t ticket) {
  std::lock_guard lock(ticket_mutex_);
  if (ticket <= installed_ticket_) return false;
  installed_ticket_ = ticket;
  return true;
}

} // namespace vorma::app::tray
