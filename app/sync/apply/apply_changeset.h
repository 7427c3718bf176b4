// Applies one received change set inside the caller's transaction (one inbox
// message): checks it whole first, then merges its rows field by field in a
// fixed table order, parks rows whose parent is missing and replays parked
// ones, records received meetings as copies and writes the clock back. It
// never commits or rolls back; a failure leaves that to the caller.
//
//   auto outcome = apply_changeset(tx.connection(), clock, changeset,
//                                  {.sender = sender, .now_ms = now_ms});
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/exchange/changeset.h"
#include "vorma-sync-core/exchange/hlc.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

struct ChangesetContext {
  vorma::sync::DeviceId sender;
  std::uint64_t now_ms = 0;
};

// Why a change set waits: it needs a newer format, or touches a meeting that
// is not ended here (being recorded).
struct NewerSchema {
  std::uint32_t schema = 0;
};
struct LiveMeeting {
  std::string meeting_id;
};
using HoldReason = std::variant<NewerSchema, LiveMeeting>;

struct ChangesetApplied {
  std::vector<std::string> gone; // scheduled meetings that received meetings replaced
};
struct ChangesetHeld {
  HoldReason reason;
};
struct ChangesetFailed {
  std::string text; // refusals begin "sync: refused "
};
using ChangesetOutcome = std::variant<ChangesetApplied, ChangesetHeld, ChangesetFailed>;

// The change set is taken by value: the values of its new lines move into
// the library rather than being copied (a caller done with it moves it in).
ChangesetOutcome apply_changeset(database::Connection& conn, vorma::sync::Hlc& clock,
                                 vorma::sync::Changeset changeset,
                                 const ChangesetContext& context);

} // namespace vorma::app::sync
