// Applies one inbox message inside the transaction the applier opened for it,
// by its kind: change sets and snapshots (1, 2), roster records (3), a
// device's profile (4), a staged phone recording (5). The outcome is recorded
// by the applier in the same transaction; work that must wait for the commit
// goes into `post`.
//
//   ApplyResult outcome = apply_message(engine, tx.connection(), clock, row, now_ms, post,
//                                       gone, hooks);
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/sync/apply/apply_changeset.h"
#include "app/sync/engine/applier/apply_outcome.h"
#include "app/sync/engine/applier/changeset_read_ahead.h"
#include "vorma-sync-core/exchange/hlc.h"
#include "vorma-sync-core/roster/record.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

struct SyncEngine;

// What the roster flow made of received records.
enum class RosterFlowReport { Done, Stopped };
using RosterFlow = std::function<std::expected<RosterFlowReport, std::string>(
    SyncEngine&, database::Connection&, std::span<const vorma::sync::RosterRecord>,
    std::uint64_t now_ms)>;
using ChangesetApplier =
    std::function<ChangesetOutcome(database::Connection&, vorma::sync::Hlc&,
                                   const vorma::sync::Changeset&, const ChangesetContext&)>;

// What the applier calls out to. Empty members take the defaults: the
// roster flow does nothing (the group's lifecycle brings its own) and
// change sets go to `apply_changeset`.
struct ApplierHooks {
  RosterFlow roster_flow;
  ChangesetApplier apply_changeset;
};

// `ahead`, when given, may hold this message's change set read on a worker.
ApplyResult apply_message(SyncEngine& engine, database::Connection& conn, vorma::sync::Hlc& clock,
                          const InboxRow& row, std::uint64_t now_ms, PostCommit& post,
                          std::vector<std::string>& gone, const ApplierHooks& hooks,
                          std::optional<ReadChangeset>* ahead = nullptr);

// "live_meeting:" + id, "newer_schema:" + n.
std::string hold_reason_text(const HoldReason& reason);

} // namespace vorma::app::sync
