// The sync service: the table of operations through which the application
// reaches sync. The application state holds one for the whole run.
//
//   state->sync->start(sync::app_sync_listener(app));   // once, at start-up
//   state->sync->kick();                                  // the importer has news
//   auto view = state->sync->pairing_view();
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/sync/lifecycle/origin_names.h"
#include "app/sync/offers/pairing_offers.h"
#include "app/sync/pairing/pairing_slot.h"
#include "vorma-core/error.h"

namespace vorma::app::sync {

class SyncCore;
class SyncListener;

class SyncService {
public:
  virtual ~SyncService() = default;

  // Attaches the listener and starts the scheduler and the pairing watcher;
  // a second start does nothing.
  virtual void start(std::shared_ptr<SyncListener> listener) = 0;
  // Wakes the scheduler now; its next tick also reconciles the roster.
  virtual void kick() = 0;
  // Wakes the scheduler unless a tick started in the last 10 seconds.
  virtual void nudge() = 0;
  // Joins the group of the computer that shows this label and code: checks
  // them and starts the pairing, returning at once (its progress is the
  // pairing view); the refusal's sentence otherwise.
  virtual Status join(std::string_view label, std::string_view code,
                      std::string_view device_name) = 0;
  // The user's answers to the pairing in progress ("There's nothing to confirm.").
  virtual Status confirm_pairing() = 0;
  virtual void cancel_pairing() = 0;
  // A copy of the pairing in progress as the status shows it.
  virtual PairingView pairing_view() const = 0;
  // The status view as it is now, computed afresh.
  virtual nlohmann::ordered_json status() = 0;
  // Clears the "added" notices ("sync: not on" with sync off).
  virtual Status notices_seen() = 0;
  // Founds a group of one under the entered name (or the host name); turn_on
  // and enable differ only in what their commands answer.
  virtual Status turn_on(std::string_view device_name) = 0;
  // Offers a pairing to another computer (a label and code) or to a phone (a
  // QR code); the offer's flow runs on in the background.
  virtual std::expected<DesktopOffer, std::string> offer_pairing() = 0;
  virtual std::expected<PhoneOffer, std::string> offer_phone_pairing() = 0;
  // Takes another device out of the group ("sync: a desktop can't remove itself").
  virtual Status remove_device(std::string_view device_id) = 0;
  // Starts again: a new group of this computer alone, the old one retired.
  virtual Status reset() = 0;
  // Leaves the group and turns sync off here, keeping the library.
  virtual Status leave() = 0;
  // Sends an ended meeting to the group again ("That meeting is still recording.").
  virtual Status resend_meeting(std::string_view meeting_id) = 0;
  // The name of the device a meeting came from; none for local ones or with sync off.
  virtual std::optional<std::string> meeting_synced_from(std::string_view meeting_id) = 0;
  // The device names of the listed dictations that came from other devices.
  virtual std::map<std::string, std::string>
  dictations_synced_from(std::span<const std::string> ids) = 0;
  // Short ids of the group and this device for a problem report; none with sync off.
  virtual std::optional<SyncFingerprint> sync_fingerprint() = 0;
  // At process exit: ends the scheduler and the watcher and joins sync's threads.
  virtual void shutdown() = 0;
};

// The one implementation, over the shared core.
std::shared_ptr<SyncService> make_sync_service(std::shared_ptr<SyncCore> core);

} // namespace vorma::app::sync
