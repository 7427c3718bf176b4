/*
 * Blocks a pairing attempt on its relay link while the user's answer and the deadline can still
 * end the wait. Both public waits share one loop: read the answer, block in the link's recv, and
 * go round again when a poke woke it. Once watching stops, the same loop ignores the answer and
 * has no deadline.
 */
#include "app/sync/pairing/attempt_waits.h"

#include "app/sync/pairing/pairing_slot.h"

namespace vorma::app::sync {

using vorma::sync::PairingFailure;
using vorma::sync::PairingFailureKind;
using vorma::sync::RelayEvent;

// The callback holds the caller's link, not this object, so the link must outlive the watch.
AttemptWaits::AttemptWaits(RelayLink& link, const WatchedByte& answer, SteadyTime deadline)
    : link_(link), answer_(answer), deadline_(deadline),
      watch_(answer.watch([&link] { link.poke(); })) {}

std::expected<RelayEvent, PairingFailure> AttemptWaits::next_event() {
  // Without until_confirm the loop has no path that returns none, so the optional always holds an
  // event here.
  VORMA_ASSIGN_OR_RETURN(auto&& got, wait(false));
  return std::move(*got);
}

std::expected<std::optional<RelayEvent>, PairingFailure> AttemptWaits::next_event_or_confirm() {
  return wait(true);
}

void AttemptWaits::stop_watching() {
  watching_ = false;
  watch_ = {};
}

std::expected<std::optional<RelayEvent>, PairingFailure> AttemptWaits::wait(bool until_confirm) {
  while (true) {
    if (watching_) {
      const std::uint8_t answer = answer_.get();
      if (answer == kPairingCancel)
        return std::unexpected(PairingFailure{PairingFailureKind::Cancelled});
      if (until_confirm && answer == kPairingConfirm) return std::nullopt;
    }
    const SteadyTime until = watching_ ? deadline_ : SteadyTime::max();
    RelayReceive got = link_.recv(until);
    if (auto* event = std::get_if<RelayEvent>(&got))
      return std::optional<RelayEvent>(std::move(*event));
    if (std::holds_alternative<RelayTimedOut>(got))
      return std::unexpected(PairingFailure{PairingFailureKind::Expired});
    // Poked: look at the answer again.
  }
}

} // namespace vorma::app::sync
