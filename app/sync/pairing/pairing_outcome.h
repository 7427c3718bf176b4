// How a pairing attempt ends, on either side and for desktops and phones
// alike: the relay link is closed (at most 5 s), the outcome is logged once
// and shown in the pairing view, and the relay is drained before that when
// the other side should read the last message first.
//
//   drain_relay(*link);                                       // after the welcome
//   finish_pairing(link.get(), PairSide::A, outcome, *slot, ticket);
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>

#include "vorma-sync-core/pairing/pair_side.h"
#include "vorma-sync-core/pairing/pairing_failure.h"

namespace vorma::app::sync {

class PairingSlot;
class RelayLink;

using PairingOutcome = std::expected<void, vorma::sync::PairingFailure>;

// Success: info "sync: pairing_done side={A|B}" and the view done. Failure:
// warning "sync: pairing_failed side={} why={debug form}" and the view failed
// with the failure's sentence. Only while `ticket` is the slot's own.
void report_pairing_outcome(PairingSlot& slot, std::uint64_t ticket, vorma::sync::PairSide side,
                            const PairingOutcome& outcome);

// Closes `link` (null: there is none) within 5 s, then reports.
void finish_pairing(RelayLink* link, vorma::sync::PairSide side, const PairingOutcome& outcome,
                    PairingSlot& slot, std::uint64_t ticket);

// Reads and drops relay frames until the peer closes the link or `limit`
// has passed.
void drain_relay(RelayLink& link, std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace vorma::app::sync
