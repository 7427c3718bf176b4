/*
 * Guards one pairing's view, role, ticket and answer signals with a single mutex. begin hands out
 * a ticket, the task passes it back to set_view and release, and a stale ticket is ignored there.
 * confirm and cancel come from the user and change only the signals, not the view; the task has to
 * read those and move the view on itself. View watchers are told after the mutex is let go, while
 * signal watchers run with it held.
 */
#include "app/sync/pairing/pairing_slot.h"

#include <nlohmann/json.hpp>

namespace vorma::app::sync {

bool pairing_phase_active(PairingPhase phase) {
  // Depends on the order of the enum: a phase added between Connecting and Finishing counts as
  // active, and one added outside that range lets a new pairing begin over it.
  return phase >= PairingPhase::Connecting && phase <= PairingPhase::Finishing;
}

std::string_view pairing_phase_name(PairingPhase phase) {
  switch (phase) {
  case PairingPhase::Idle: return "idle";
  case PairingPhase::Connecting: return "connecting";
  case PairingPhase::Offering: return "offering";
  case PairingPhase::ShowingQr: return "showingQr";
  case PairingPhase::AwaitingConfirm: return "awaitingConfirm";
  case PairingPhase::Finishing: return "finishing";
  case PairingPhase::Done: return "done";
  case PairingPhase::Failed: return "failed";
  }
  return "idle";
}

PairingView PairingView::offering(std::string label, std::string code, std::uint64_t expires_at) {
  return {.phase = PairingPhase::Offering,
          .label = std::move(label),
          .code = std::move(code),
          .expires_at = expires_at};
}

PairingView PairingView::showing_qr(std::uint64_t expires_at) {
  return {.phase = PairingPhase::ShowingQr, .expires_at = expires_at};
}

PairingView PairingView::awaiting_confirm(std::string fingerprint, std::string other) {
  return {.phase = PairingPhase::AwaitingConfirm,
          .fingerprint = std::move(fingerprint),
          .other = std::move(other)};
}

PairingView PairingView::failed(std::string message) {
  return {.phase = PairingPhase::Failed, .message = std::move(message)};
}

nlohmann::json pairing_view_json(const PairingView& view) {
  nlohmann::json out = {{"phase", pairing_phase_name(view.phase)}};
  // Only the phase's own fields are written, so an unused one is absent rather than empty;
  // Connecting, for example, gives just {"phase": "connecting"}.
  switch (view.phase) {
  case PairingPhase::Offering:
    out["label"] = view.label;
    out["code"] = view.code;
    out["expiresAt"] = view.expires_at;
    break;
  case PairingPhase::ShowingQr: out["expiresAt"] = view.expires_at; break;
  case PairingPhase::AwaitingConfirm:
    out["fingerprint"] = view.fingerprint;
    out["other"] = view.other;
    break;
  case PairingPhase::Failed: out["message"] = view.message; break;
  default: break;
  }
  return out;
}

Result<std::uint64_t> PairingSlot::begin(PairingRole role, PairingView view) {
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    if (pairing_phase_active(view_.phase)) return fail("{}", kPairingInProgressText);
    // The first ticket is 1, and each later one is higher, which is what makes an older task's
    // ticket stop matching.
    ticket = ++ticket_;
    role_ = role;
    view_ = std::move(view);
    // Both signals are cleared under the same lock as the new view, so confirm and cancel can't
    // slip in between and have their answer wiped.
    answer_.set(kPairingWaiting);
    late_cancel_.set(0);
  }
  // Called outside the lock so that a view watcher can read the slot; the mutex is not recursive.
  view_changed();
  return ticket;
}

bool PairingSlot::set_view(std::uint64_t ticket, PairingView view) {
  {
    std::lock_guard lock(mutex_);
    if (ticket != ticket_) return false;
    view_ = std::move(view);
  }
  view_changed();
  return true;
}

void PairingSlot::release(std::uint64_t ticket) {
  {
    std::lock_guard lock(mutex_);
    // Done and Failed are kept, so a task can call this on every way out without losing the result
    // it has already shown.
    if (ticket != ticket_ || !pairing_phase_active(view_.phase)) return;
    view_ = PairingView::failed(std::string(kPairingUnfinishedText));
  }
  view_changed();
}

PairingView PairingSlot::view() const {
  std::lock_guard lock(mutex_);
  return view_;
}

std::uint64_t PairingSlot::ticket() const {
  std::lock_guard lock(mutex_);
  return ticket_;
}

PairingRole PairingSlot::role() const {
  std::lock_guard lock(mutex_);
  return role_;
}

Status PairingSlot::confirm() {
  std::lock_guard lock(mutex_);
  // The joining computer has nothing to confirm: its user confirms on the other one.
  if (role_ == PairingRole::Joining) return fail("{}", kNothingToConfirmText);
  // Done counts as begun, so repeating an accepted confirm still succeeds after the pairing ends
  // well; after a failure it is refused.
  const bool begun = view_.phase != PairingPhase::Idle && view_.phase != PairingPhase::Failed;
  if (begun && answer_.get() == kPairingConfirm) return {};
  if (view_.phase == PairingPhase::AwaitingConfirm &&
      answer_.set_if(kPairingWaiting, kPairingConfirm))
    return {};
  return fail("{}", kNothingToConfirmText);
}

void PairingSlot::cancel() {
  std::lock_guard lock(mutex_);
  if (!pairing_phase_active(view_.phase)) return;
  // A cancel after a confirm leaves the answer at 1 and raises the late cancel instead. A second
  // cancel finds the answer at 2 and changes nothing.
  if (!answer_.set_if(kPairingWaiting, kPairingCancel) && answer_.get() == kPairingConfirm)
    late_cancel_.set(1);
}

void PairingSlot::view_changed() { view_changes_.set(0); }

} // namespace vorma::app::sync
