// The one way new roster records reach this device's stored chain, whether
// they come from the sync server, from a record this desktop has just posted
// or from another desktop's roster message: each record is checked against
// the stored chain, a differing validly signed record at a held epoch stops
// sync ('stopped' = "fork", the stored chain left as it was), and the grown
// chain replaces the stored one only if nobody changed it meanwhile. Then
// the rest of the state follows the membership: a notice for each device
// another desktop added, a removed device's owed rows, invitee mark and
// notice forgotten, and each desktop another member added greeted.
//
//   auto tx = writer->begin();
//   auto applied = apply_roster_records(engine, tx->connection(), records, now_ms);
//   if (applied) commit_transaction(*tx);           // on a fork too: 'stopped' stays
//
//   auto outcome = reconcile_with_server(engine, now_ms);   // takes the writer itself
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "app/sync/engine/applier/apply_message.h"
#include "app/sync/engine/roster_reconcile.h"
#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/roster/record.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

struct SyncEngine;

inline constexpr std::string_view kRosterForkSentence =
    "Sync stopped because your computers disagree about which ones belong. Start again from this "
    "computer to fix it.";

// What a roster change or a reconciliation came to, besides an error text.
struct RosterOutcome {
  enum class Kind : std::uint8_t {
    Ok,       // applied, or nothing new
    Forked,   // 'stopped' = "fork" was written
    Deferred, // the sync server could not be asked; `why` says why
  };
  Kind kind = Kind::Ok;
  std::string why{};
  bool grew = false; // Ok: records were appended to the stored chain

  static RosterOutcome ok(bool grew = false) { return {Kind::Ok, {}, grew}; }
  static RosterOutcome forked() { return {Kind::Forked}; }
  static RosterOutcome deferred(std::string why) { return {Kind::Deferred, std::move(why)}; }
  friend bool operator==(const RosterOutcome&, const RosterOutcome&) = default;
};

// Applies `records` in order inside the caller's transaction (never commits
// or rolls back): Ok (with whether the chain grew) or Forked. Errors: "sync:
// no roster", the stored roster's read error, "sync: roster record {epoch}
// refused: {reason}", "sync: write roster failed: …", "sync: roster changed
// underneath apply", "sync: {record notice, forget peer, forget notice}
// failed: …", the greeting's texts. The caller rolls back on an error.
std::expected<RosterOutcome, std::string>
apply_roster_records(SyncEngine& engine, database::Connection& conn,
                     std::span<const vorma::sync::RosterRecord> records, std::uint64_t now_ms);

// `apply_roster_records` as the applier's hook: Done or Stopped (forked).
std::expected<RosterFlowReport, std::string>
roster_flow(SyncEngine& engine, database::Connection& conn,
            std::span<const vorma::sync::RosterRecord> records, std::uint64_t now_ms);

// Fetches the records from the stored chain's last epoch on (so a differing
// record there is seen as a fork) and applies them in one transaction; the
// server unreachable or refusing is Deferred with its text and changes
// nothing. On Ok the engine's marks-check time is set to `now_ms`. The caller
// holds the engine lock; the writer is taken only around the apply.
std::expected<RosterOutcome, std::string> reconcile_with_server(SyncEngine& engine,
                                                                std::uint64_t now_ms);

// `reconcile_with_server` as the exchange's hook: Current (nothing new),
// Updated, Stopped (a fork, or this device is no member any more) or Problem.
std::expected<RosterReconcile, std::string> reconcile_roster_hook(SyncEngine& engine,
                                                                  std::uint64_t now_ms);

// The roster message payload for a chain: every record but the genesis as
// standard Base64 in a compact JSON array ("[]" for the genesis alone).
std::string roster_message_payload(std::span<const vorma::sync::RosterRecord> chain);

// Queues the stored chain as a roster message (kind 3) to `recipients`
// inside the caller's transaction ("sync: no roster", the read's and the
// outbox's texts).
std::expected<void, std::string>
queue_roster_message(database::Connection& conn,
                     const std::vector<vorma::sync::DeviceId>& recipients, std::uint64_t now_ms);

} // namespace vorma::app::sync
