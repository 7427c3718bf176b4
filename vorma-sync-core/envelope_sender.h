// Whether a receiver accepts an envelope's sender, judged by its own roster
// before the body is touched.
//
//   SyncResult<SenderVerdict> verdict = verify_sender(me, roster, group, parsed.header);
//   if (auto* behind = std::get_if<NeedRoster>(&*verdict)) fetch_roster_to(behind->roster_epoch);
#pragma once

#include <variant>

#include "vorma-sync-core/device_keys.h"
#include "vorma-sync-core/envelope_header.h"
#include "vorma-sync-core/roster/chain.h"

namespace vorma::sync {

struct SenderAccepted {
  DeviceRecord sender;
};

// The sender saw a newer roster: bring it up to this epoch and try again.
struct NeedRoster {
  std::uint64_t roster_epoch = 0;
};

using SenderVerdict = std::variant<SenderAccepted, NeedRoster>;

// GroupMismatch, RosterPrev, UnknownSender, NotRecipient (also for a phone
// writing to anyone but the one desktop that added it), RecipientNotDesktop,
// or BadSignature.
SyncResult<SenderVerdict> verify_sender(const DeviceKeys& keys, const Roster& roster,
                                        const GroupId& expected_group,
                                        const EnvelopeHeader& header);

} // namespace vorma::sync
