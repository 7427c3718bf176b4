// The one pairing in progress on this computer: its view for the sync status,
// the generation (ticket) that each begun pairing takes, and the user's two
// signals: the answer (0 waiting, 1 confirm, 2 cancel) and the late cancel
// (1 stops a pairing already confirmed). A pairing task changes the view
// only while its ticket is still the slot's own, so a task that outlives a
// newer pairing cannot overwrite it.
//
//   auto ticket = slot.begin(PairingRole::Joining, PairingView::connecting());
//   if (!ticket) return ticket.error();                 // "Pairing is already in progress."
//   slot.set_view(*ticket, PairingView::awaiting_confirm(fingerprint, other));
//   slot.release(*ticket);                              // an unfinished task's view fails
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/sync/pairing/watched_byte.h"
#include "vorma-core/error.h"

namespace vorma::app::sync {

enum class PairingPhase : std::uint8_t {
  Idle,
  Connecting,
  Offering,
  ShowingQr,
  AwaitingConfirm,
  Finishing,
  Done,
  Failed,
};

// Connecting to finishing: a pairing that is still running.
bool pairing_phase_active(PairingPhase phase);
// "idle", "connecting", "offering", "showingQr", "awaitingConfirm", "finishing", "done", "failed".
std::string_view pairing_phase_name(PairingPhase phase);

struct PairingView {
  PairingPhase phase = PairingPhase::Idle;
  std::string label{};          // offering
  std::string code{};           // offering
  std::uint64_t expires_at = 0; // offering, showingQr: Unix ms
  std::string fingerprint{};    // awaitingConfirm: six digits
  std::string other{};          // awaitingConfirm: the other device's name
  std::string message{};        // failed: the sentence shown

  static PairingView connecting() { return {.phase = PairingPhase::Connecting}; }
  static PairingView offering(std::string label, std::string code, std::uint64_t expires_at);
  // The invitation itself (its QR code and the secret in it) is never part of
  // the view: only the offer's answer carries it, to the sheet that shows it.
  static PairingView showing_qr(std::uint64_t expires_at);
  static PairingView awaiting_confirm(std::string fingerprint, std::string other);
  static PairingView finishing() { return {.phase = PairingPhase::Finishing}; }
  static PairingView done() { return {.phase = PairingPhase::Done}; }
  static PairingView failed(std::string message);
  bool operator==(const PairingView&) const = default;
};

// The view inside the sync status: {"phase": …} and the phase's own fields
// (`label`, `code`, `expiresAt`; `expiresAt`;
// `fingerprint`, `other`; `message`).
nlohmann::json pairing_view_json(const PairingView& view);

// Which side of the pairing this computer is: joining (it typed the code)
// or offering (a desktop or phone pairing it confirms here).
enum class PairingRole : std::uint8_t { Offering, Joining };

// Answer values.
inline constexpr std::uint8_t kPairingWaiting = 0;
inline constexpr std::uint8_t kPairingConfirm = 1;
inline constexpr std::uint8_t kPairingCancel = 2;

inline constexpr std::string_view kPairingInProgressText = "Pairing is already in progress.";
inline constexpr std::string_view kNothingToConfirmText = "There's nothing to confirm.";
inline constexpr std::string_view kPairingUnfinishedText = "Pairing didn't finish. Try again.";

class PairingSlot {
public:
  // Refuses "Pairing is already in progress." while a pairing is active;
  // otherwise takes the next ticket, sets the view, resets both signals to 0
  // and tells the watchers.
  Result<std::uint64_t> begin(PairingRole role, PairingView view);
  // Sets the view while `ticket` is the slot's own; false (nothing changed) otherwise.
  bool set_view(std::uint64_t ticket, PairingView view);
  // An ended task's last word: a view of this ticket still active becomes
  // failed "Pairing didn't finish. Try again.".
  void release(std::uint64_t ticket);

  PairingView view() const;
  std::uint64_t ticket() const;
  PairingRole role() const;

  // The user's confirm on the offering computer: 0 → 1 while awaiting
  // confirmation; nothing once confirmed (until the pairing failed); "There's
  // nothing to confirm." otherwise, and always on the joining computer.
  Status confirm();
  // The user's cancel while a pairing is active: 0 → 2, or the late cancel
  // once confirmed.
  void cancel();

  // Their watchers may run under the slot's lock: they must not call the slot.
  const WatchedByte& answer() const { return answer_; }
  const WatchedByte& late_cancel() const { return late_cancel_; }
  // Told after every change of the view (on the changing thread).
  [[nodiscard]] WatchedByte::Watch watch_view(std::function<void()> on_change) const {
    return view_changes_.watch(std::move(on_change));
  }

private:
  void view_changed();

  mutable std::mutex mutex_;
  PairingView view_;
  std::uint64_t ticket_ = 0;
  PairingRole role_ = PairingRole::Offering;
  WatchedByte answer_;
  WatchedByte late_cancel_;
  WatchedByte view_changes_; // its value is unused; setting it tells the watchers
};

} // namespace vorma::app::sync
