// The one way this desktop changes the group's roster: build one signed
// record on the stored chain, post it to the sync server, apply it here,
// and build again on the server's newer chain when another desktop got
// there first (at most five attempts).
//
//   auto outcome = change_roster(engine, now_ms, [&](const vs::Roster& roster) {
//     return vs::removal_record_for_member(engine.keys(), phone, roster);
//   });
//   VORMA_TRY(roster_change_result(*outcome));   // the fork sentence, a deferred text
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/sync/group/roster_flow.h"
#include "app/sync/pairing/group_side.h"
#include "vorma-sync-core/roster/chain.h"

namespace vorma::app::sync {

struct SyncEngine;

inline constexpr int kRosterChangeAttempts = 5;

// One signed record to post on the given roster, or none: nothing to change.
using RosterRecordBuilder =
    std::function<std::optional<vorma::sync::RosterRecord>(const vorma::sync::Roster&)>;

// Ok (posted and applied, or nothing to change), Forked, or Deferred with
// the server's text or "sync: the device list kept changing". Errors: "sync:
// no roster", the stored roster's, the apply's and the reconciliation's
// texts. The caller holds the engine lock; the writer is never held while the
// server is asked.
std::expected<RosterOutcome, std::string> change_roster(SyncEngine& engine, std::uint64_t now_ms,
                                                        const RosterRecordBuilder& build);

// Success for Ok, the fork sentence for Forked, the deferred text for Deferred.
std::expected<void, std::string> roster_change_result(const RosterOutcome& outcome);

} // namespace vorma::app::sync
