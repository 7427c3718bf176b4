// The tray's record, shared by the engine host (the status), the updater (the
// staged version, kept in updater::PendingUpdateVersion) and the tray code:
// the status the menu shows, the icon variant on the icon, whether the last
// Recording menu offered the call link, what the last published download
// state said of the speech models, and the icon once start-up made it.
// Each field has its own lock, held only to read or write it.
//
//   auto tracker = app.managed<TrayTracker>();
//   if (tracker->store_engine_status(EngineStatus::Ready)) rebuild();
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/database/neighbours.h"

namespace vorma::shell {
class Tray;
}

namespace vorma::app::tray {

using database::EngineStatus;

// Where the speech models' download stands, as the status line of a menu
// still starting up tells it: nothing to tell, a fetch of them under way, or
// one of them left failed.
enum class SpeechModels : std::uint8_t { NothingToTell, Downloading, Missing };

class TrayTracker {
public:
  EngineStatus engine_status() const;
  // Stores `status` when it differs from the kept one, then wakes every status
  // waiter. Answers whether it changed.
  bool store_engine_status(EngineStatus status);
  // Waits until the kept status is `status` or `timeout` has passed.
  bool wait_engine_status(EngineStatus status, std::chrono::milliseconds timeout) const;

  int icon_variant() const;
  // Stores `variant`; answers whether it differed from the stored one.
  bool exchange_icon_variant(int variant);

  bool copy_link_offered() const;
  void set_copy_link_offered(bool offered);

  // Stores what the download state says of the speech models; answers
  // whether it differed from the stored one.
  bool exchange_speech_models(SpeechModels models);

  // The icon, or null before start-up made it.
  std::shared_ptr<shell::Tray> tray() const;
  void set_tray(std::shared_ptr<shell::Tray> tray);

  // Menus are built on whichever thread asks and installed on the UI thread
  // in the order their builds began: a build takes a ticket before it reads
  // anything, and an install whose ticket is older than the last installed one
  // is dropped, so a slow build of an old state never replaces a newer menu.
  std::uint64_t take_menu_ticket();
  // Whether a menu built with `ticket` may go on the icon (then it is the newest).
  bool admit_menu(std::uint64_t ticket);

private:
  mutable std::mutex status_mutex_;
  mutable std::condition_variable status_changed_;
  EngineStatus status_ = EngineStatus::StartingUp;

  mutable std::mutex variant_mutex_;
  int icon_variant_ = 0;

  mutable std::mutex copy_link_mutex_;
  bool copy_link_offered_ = false;

  std::mutex speech_models_mutex_;
  SpeechModels speech_models_ = SpeechModels::NothingToTell;

  mutable std::mutex tray_mutex_;
  std::shared_ptr<shell::Tray> tray_;

  std::mutex ticket_mutex_;
  std::uint64_t next_ticket_ = 1;
  std::uint64_t installed_ticket_ = 0;
};

} // namespace vorma::app::tray
