// The waits of a pairing attempt on its relay link. Every wait ends at the
// attempt's deadline (Expired) or when the user cancels (the answer reads 2:
// Cancelled); the answer's watcher pokes the link so a cancel is seen at
// once, and the current answer is looked at first, so an earlier cancel is
// never missed.
//
//   AttemptWaits waits(*link, slot->answer(), deadline);   // watches the answer
//   auto event = waits.next_event();                       // RelayEvent or a failure
//   auto confirmed = waits.next_event_or_confirm();        // none: the user confirmed
#pragma once

#include <expected>
#include <optional>

#include "app/sync/pairing/watched_byte.h"
#include "app/sync/relay/relay_link.h"
#include "vorma-sync-core/pairing/pairing_failure.h"
#include "vorma-sync-core/pairing/relay_event.h"

namespace vorma::app::sync {

class AttemptWaits {
public:
  // Watches `answer` for as long as this object lives.
  AttemptWaits(RelayLink& link, const WatchedByte& answer, SteadyTime deadline);

  // The next relay event; Expired at the deadline; Cancelled once the answer reads 2.
  std::expected<vorma::sync::RelayEvent, vorma::sync::PairingFailure> next_event();
  // The same, or none as soon as the answer reads 1 (confirm).
  std::expected<std::optional<vorma::sync::RelayEvent>, vorma::sync::PairingFailure>
  next_event_or_confirm();

  // From here on (the user confirmed) the deadline and the cancel no longer
  // apply: waits end only with an event.
  void stop_watching();

  RelayLink& link() { return link_; }
  SteadyTime deadline() const { return deadline_; }

private:
  std::expected<std::optional<vorma::sync::RelayEvent>, vorma::sync::PairingFailure>
  wait(bool until_confirm);

  RelayLink& link_;
  const WatchedByte& answer_;
  SteadyTime deadline_;
  bool watching_ = true;
  WatchedByte::Watch watch_;
};

} // namespace vorma::app::sync
