// Founding a new group with this desktop as its only member: a genesis
// record is minted and kept as 'pending_genesis' before the sync server is
// asked, so an attempt cut short anywhere is finished by the next one with
// the same group id. Installing the group forgets every trace of the group
// this computer belonged to before, but keeps the library, the clock and
// what the library's rows have been sent as.
//
//   auto clock = engine.lock();   // held for the whole call
//   VORMA_TRY(forget_group(engine, engine.clock, {.name = name, .kind = "linux"},
//                          Founding::TurningOn));
#pragma once

#include <expected>
#include <string>

#include "app/sync/group/own_profile.h"
#include "vorma-sync-core/exchange/hlc.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

struct SyncEngine;

// Why the group is founded; the sync server is told whether this is the
// device's first group (turning sync on) or one that replaces another (a reset).
enum class Founding { TurningOn, Reset };

// The caller holds the engine lock and passes the engine's clock. The
// server's "group_exists" for the stored genesis counts as registered. Errors:
// "sync: read pending genesis failed: …", "sync: pending genesis unreadable:
// …", "sync: store pending genesis failed: …", the mailbox's text, "sync: bad
// genesis: …", "sync: {clear roster, forget group, clear problems, clear
// group gone, init roster, clear pending genesis, commit} failed: …", and
// the profile and marking texts.
std::expected<void, std::string> forget_group(SyncEngine& engine, vorma::sync::Hlc& clock,
                                              const ProfileInput& input, Founding founding);

// Deletes 'group_gone' ("sync: clear group gone failed: …").
std::expected<void, std::string> clear_group_gone(database::Connection& conn);

} // namespace vorma::app::sync
