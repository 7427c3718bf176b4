/*
 * Ends a pairing attempt: finish_pairing closes the relay link first and then hands the outcome to
 * report_pairing_outcome, which logs it and puts it in the slot under the attempt's ticket.
 * drain_relay is a separate step that a caller runs before the close.
 */
#include "app/sync/pairing/pairing_outcome.h"

#include "app/sync/pairing/pairing_slot.h"
#include "app/sync/relay/relay_link.h"
#include "vorma-core/log.h"

namespace vorma::app::sync {

namespace {

constexpr const char* kTarget = "vorma_app::sync";
constexpr auto kCloseLimit = std::chrono::seconds(5);

char side_letter(vorma::sync::PairSide side) { return static_cast<char>(side); }

} // namespace

void report_pairing_outcome(PairingSlot& slot, std::uint64_t ticket, vorma::sync::PairSide side,
                            const PairingOutcome& outcome) {
  if (outcome) {
    // Logged even when the ticket is no longer current; only the view below is guarded by it.
    log::info(kTarget, "sync: pairing_done side={}", side_letter(side));
    slot.set_view(ticket, PairingView::done());
    return;
  }
  log::warn(kTarget, "sync: pairing_failed side={} why={}", side_letter(side),
            vorma::sync::debug_text(outcome.error()));
  // The log has the failure's detail, the view only its sentence: Broken("expected join") is shown
  // as "Pairing didn't finish. Try again."
  slot.set_view(ticket, PairingView::failed(vorma::sync::failure_text(outcome.error())));
}

void finish_pairing(RelayLink* link, vorma::sync::PairSide side, const PairingOutcome& outcome,
                    PairingSlot& slot, std::uint64_t ticket) {
  if (link) link->close(kCloseLimit);
  report_pairing_outcome(slot, ticket, side, outcome);
}

void drain_relay(RelayLink& link, std::chrono::milliseconds limit) {
  // One deadline covers the whole drain, so frames that keep arriving can't extend it.
  const SteadyTime deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    RelayReceive got = link.recv(deadline);
    if (std::holds_alternative<RelayTimedOut>(got)) return;
    if (const auto* event = std::get_if<vorma::sync::RelayEvent>(&got);
        event && std::holds_alternative<vorma::sync::RelayEnded>(*event))
      return;
  }
}

} // namespace vorma::app::sync
